// Fuzz inputs made of several parts, so that one input can carry, say, a
// request and the blocks that answer it. Each part is two length bytes
// (high byte first) followed by that many bytes; the last part is cut short
// where the input ends. The seed maker writes inputs in the same form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace qorcat::fuzz {

class InputParts {
 public:
  explicit InputParts(std::span<const std::uint8_t> data) : rest_(data) {}

  bool empty() const { return rest_.empty(); }

  // The next part: empty once the input is used up.
  std::span<const std::uint8_t> Next() {
    if (rest_.size() < kLengthSize) {
      rest_ = {};
      return {};
    }
    const std::size_t wanted =
        static_cast<std::size_t>(rest_[0]) << 8 | rest_[1];
    rest_ = rest_.subspan(kLengthSize);
    const auto part = rest_.first(std::min(wanted, rest_.size()));
    rest_ = rest_.subspan(part.size());
    return part;
  }

  std::string_view NextText() {
    const auto part = Next();
    return {reinterpret_cast<const char*>(part.data()), part.size()};
  }

  // The first byte of the next part, or 0.
  std::uint8_t NextByte() {
    const auto part = Next();
    return part.empty() ? 0 : part[0];
  }

 private:
  static constexpr std::size_t kLengthSize = 2;
  std::span<const std::uint8_t> rest_;
};

// One input made of the parts given; a part over 65535 bytes is cut.
inline std::vector<std::uint8_t> JoinParts(
    std::initializer_list<std::span<const std::uint8_t>> parts) {
  constexpr std::size_t kLongestPart = 0xFFFF;
  std::vector<std::uint8_t> input;
  for (auto part : parts) {
    part = part.first(std::min(part.size(), kLongestPart));
    input.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    input.push_back(static_cast<std::uint8_t>(part.size() & 0xFF));
    input.insert(input.end(), part.begin(), part.end());
  }
  return input;
}

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qorcat::fuzz
