// The current date and time of day in the local time zone.
#pragma once

namespace qorcat::platform {

struct LocalDateTime {
  int year = 0;    // e.g. 2026
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60 (a leap second)
};

// All fields zero when the clock cannot be read.
LocalDateTime Now() noexcept;

}  // namespace qorcat::platform
