// Text kept in a fixed-size array: whatever does not fit is cut, so the
// storage never grows however much text is offered.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace qorcat::rules {

template <std::size_t Capacity>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = Capacity;

  // Replaces the text by the first kCapacity characters of text.
  void Assign(std::string_view text) {
    size_ = 0;
    Append(text);
  }

  // Adds as much of text as still fits.
  void Append(std::string_view text) {
    const std::size_t taken = std::min(text.size(), kCapacity - size_);
    std::copy_n(text.begin(), taken, chars_.begin() + size_);
    size_ += taken;
  }

  // Replaces the text by kCapacity copies of c.
  void Fill(char c) {
    chars_.fill(c);
    size_ = kCapacity;
  }

  std::string_view view() const { return {chars_.data(), size_}; }

 private:
  std::array<char, Capacity> chars_{};
  std::size_t size_ = 0;
};

}  // namespace qorcat::rules
