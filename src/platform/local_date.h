// Today's date in the local time zone.
#pragma once

namespace qorcat::platform {

struct LocalDate {
  int year = 0;   // e.g. 2026
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

LocalDate Today() noexcept;

}  // namespace qorcat::platform
