#include "approval/serial_number.h"

#include <cstdio>
#include <string_view>

#include "framing/character_classes.h"

namespace qorcat::approval {
namespace {

// What a C text-to-integer conversion gives: leading white space skipped,
// an optional sign, the digits up to the first other character; 0 when
// there are none.
int LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && framing::IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int value = 0;
  for (; i < text.size() && framing::IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int NextSerialNumber(std::string_view stored) {
  if (stored.empty()) return 1;
  const int number = LeadingInteger(stored.substr(0, 4));
  return number >= kLastSerialNumber + 1 ? 1 : number;
}

SerialText FormatSerialNumber(int serialNumber) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", serialNumber);
  return {text[0], text[1], text[2], text[3]};
}

}  // namespace qorcat::approval
