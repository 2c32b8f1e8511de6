/*
 * Checks that TextUpToZero stops at the first zero byte, at the length bound or at the end of the
 * input, whichever comes first, and returns empty for an offset at or past the end or for a null
 * pointer.
 */
#include "framing/text_up_to_zero.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace qorcat::framing {
namespace {

constexpr std::array<std::uint8_t, 6> kBytes = {'A', 'B', 0, 'C', 'D', 'E'};

TEST(TextUpToZero, StopsAtTheFirstZeroOrTheBoundWhicheverComesFirst) {
  const struct {
    const char* name;
    std::size_t offset;
    std::size_t maxLength;
    std::string_view expected;
  } cases[] = {
      {"zero ends the text", 0, 6, "AB"},
      {"bound before the zero", 0, 1, "A"},
      {"no zero: up to the end", 3, 6, "CDE"},
      {"no zero: up to the bound", 3, 2, "CD"},
      {"starting on the zero", 2, 6, ""},
      {"offset at the end", 6, 6, ""},
      {"offset past the end", 9, 6, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextUpToZero(kBytes, c.offset, c.maxLength), c.expected)
        << c.name;
  }
  // Without an offset or a bound the whole span is read up to its first zero.
  EXPECT_EQ(TextUpToZero(kBytes), "AB");
  EXPECT_EQ(TextUpToZero(std::span(kBytes).subspan(3)), "CDE");
}

TEST(TextUpToZero, ReadsACallersTextNoFurtherThanAllowed) {
  // Not terminated within its three characters: nothing past them is read.
  const char unterminated[3] = {'X', 'Y', 'Z'};
  EXPECT_EQ(TextUpToZero(unterminated, sizeof unterminated), "XYZ");
  // A bound longer than the text still stops at the text's terminator.
  EXPECT_EQ(TextUpToZero("short", 10), "short");
  EXPECT_EQ(TextUpToZero(nullptr, 10), "");
  const std::array<char, 4> buffer = {'o', 'k', '\0', '!'};
  // A char array stops at its embedded zero, leaving the '!' after it unread.
  EXPECT_EQ(TextUpToZero(buffer), "ok");
}

}  // namespace
}  // namespace qorcat::framing
