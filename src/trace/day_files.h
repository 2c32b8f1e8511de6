// The trace's files: one a day, named qorcat-YYYYMMDD.log, kept for a
// number of days.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/local_date.h"

namespace qorcat::trace {

// "qorcat-YYYYMMDD.log".
std::string DayFileName(const platform::LocalDate& date);

// The date a day file's name carries, or nothing for any other name.
std::optional<platform::LocalDate> DateOfDayFile(std::string_view name);

// Days since 1970-01-01 in the proleptic Gregorian calendar.
long DayNumber(const platform::LocalDate& date);

// Removes the day files in directory dated more than `days` days before
// today. Other files are left alone.
void RemoveOldDayFiles(const std::string& directory,
                       const platform::LocalDate& today, int days);

}  // namespace qorcat::trace
