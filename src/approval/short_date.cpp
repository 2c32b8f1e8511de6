/*
 * Formats the date as YYYYMMDD and keeps the six characters after the century.
 */
#include "approval/short_date.h"

#include <algorithm>
#include <cstdio>

namespace qorcat::approval {

DateText ShortDate(int year, int month, int day) {
  char full[32];
  std::snprintf(full, sizeof full, "%04d%02d%02d", year, month, day);
  DateText date{};
  // For example, 2024, 3 and 5 give "20240305", and copying from offset 2 gives "240305".
  std::copy_n(full + 2, sizeof date.digits, date.digits);
  return date;
}

}  // namespace qorcat::approval
