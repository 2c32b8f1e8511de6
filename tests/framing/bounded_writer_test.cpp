#include "framing/bounded_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qorcat::framing {
namespace {

std::string Text(const std::array<char, 8>& buffer) {
  return std::string(buffer.begin(), buffer.end());
}

TEST(BoundedWriter, LaysOutPlacesOfFixedWidth) {
  std::array<char, 8> buffer;
  buffer.fill('.');
  BoundedWriter<char> writer{std::span(buffer)};
  writer.Padded("abc", 2);           // cut
  writer.RightAligned("7", 3, '0');  // padded on the left
  writer.Cut("x", 2);                // the rest of the place kept
  writer.Put('!');
  EXPECT_EQ(Text(buffer), "ab007x.!");
  EXPECT_EQ(writer.position(), 8u);
}

TEST(BoundedWriter, NeverWritesPastTheEnd) {
  std::array<char, 12> storage;
  storage.fill('#');
  // The writer sees the middle eight; the guards around them stay.
  BoundedWriter<char> writer{std::span(storage).subspan(2, 8)};
  writer.MoveTo(6);
  writer.Text("overflowing");
  writer.Padded("", 5);
  writer.Put('!');
  writer.MoveTo(100);
  writer.Put('!');
  EXPECT_EQ(std::string(storage.begin(), storage.end()), "########ov##");
  EXPECT_EQ(writer.position(), 8u);
}

}  // namespace
}  // namespace qorcat::framing
