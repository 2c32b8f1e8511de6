// The six-digit date (YYMMDD) that signature headers and reversals carry.
#pragma once

#include <string_view>

namespace qorcat::approval {

struct DateText {
  char digits[6];
  std::string_view view() const { return {digits, sizeof digits}; }
};

// YYMMDD of the given date.
DateText ShortDate(int year, int month, int day);

}  // namespace qorcat::approval
