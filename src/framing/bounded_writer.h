// Writing into a buffer of fixed size from front to back: every write
// stops at the buffer's end, so nothing is ever written past it, however
// long the texts offered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qorcat::framing {

// Unit is the buffer's element: std::uint8_t for messages, char for texts.
template <typename Unit>
class BoundedWriter {
 public:
  explicit BoundedWriter(std::span<Unit> buffer) : buffer_(buffer) {}

  // Continues at offset (at most the buffer's end); the bytes passed over
  // keep what they hold.
  void MoveTo(std::size_t offset) {
    position_ = std::min(offset, buffer_.size());
  }

  void Put(Unit unit) {
    if (position_ < buffer_.size()) buffer_[position_++] = unit;
  }
  void Bytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) Put(static_cast<Unit>(byte));
  }
  void Text(std::string_view text) {
    for (const char c : text) Put(static_cast<Unit>(c));
  }
  void Repeat(char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(static_cast<Unit>(c));
  }

  // text cut to width, then pad up to width.
  void Padded(std::string_view text, std::size_t width, char pad = ' ') {
    const std::string_view cut = text.substr(0, width);
    Text(cut);
    Repeat(pad, width - cut.size());
  }
  // text cut to width, padded on the left with pad.
  void RightAligned(std::string_view text, std::size_t width, char pad) {
    const std::string_view cut = text.substr(0, width);
    Repeat(pad, width - cut.size());
    Text(cut);
  }
  // text cut to width; the place's unused bytes keep what they hold.
  void Cut(std::string_view text, std::size_t width) {
    const std::size_t start = position_;
    Text(text.substr(0, width));
    MoveTo(start + width);
  }

  // Where the next unit goes: the number of units written or passed over.
  std::size_t position() const { return position_; }

 private:
  std::span<Unit> buffer_;
  std::size_t position_ = 0;
};

}  // namespace qorcat::framing
