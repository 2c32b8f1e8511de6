/*
 * Names each day's trace file from its date, reads a date back out of such a name, and turns dates
 * into a day count. RemoveOldDayFiles uses that count to compare each file's date with today's
 * minus the kept days. DateOfDayFile accepts only the shape DayFileName writes, so a name that
 * does not parse is never removed.
 */
#include "trace/day_files.h"

#include <array>
#include <cstdio>

#include "config/library_config.h"
#include "platform/directory.h"

namespace qorcat::trace {
namespace {

constexpr std::string_view kPrefix = "qorcat-";
constexpr std::string_view kSuffix = ".log";
constexpr std::size_t kDateDigits = 8;

// Called only on text already checked to be all digits, so each character adds its digit value;
// "0315" gives 315.
int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::string DayFileName(const platform::LocalDate& date) {
  std::array<char, 32> name{};
  // The modulo keeps non-negative fields within their widths; a year of 12345 is written as 2345.
  std::snprintf(name.data(), name.size(), "qorcat-%04d%02d%02d.log",
                date.year % 10000, date.month % 100, date.day % 100);
  return name.data();
}

std::optional<platform::LocalDate> DateOfDayFile(std::string_view name) {
  // Length is checked first: 7 + 8 + 4 = 19 characters, so the digit slice below is exactly eight
  // long.
  if (name.size() != kPrefix.size() + kDateDigits + kSuffix.size() ||
      !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(kPrefix.size(), kDateDigits);
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const platform::LocalDate date{Digits(digits.substr(0, 4)),
                                 Digits(digits.substr(4, 2)),
                                 Digits(digits.substr(6, 2))};
  // Only the ranges are checked, not the month's length, so day 31 passes for every month.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) {
    return std::nullopt;
  }
  return date;
}

// Counted in eras of 400 years of 146097 days each, with the year taken
// to start in March so that the leap day comes last.
long DayNumber(const platform::LocalDate& date) {
  // For the epoch, month 1 day 1 of 1970: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306,
  // dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const long year = date.year - (date.month <= 2 ? 1 : 0);
  // Floor division for negative years, so years -400 to -1 fall in era -1.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  // Months are counted from March as 0, and (153 * m + 2) / 5 gives each month's first day; for m
  // = 1 this gives 31.
  const long dayOfYear =
      (153L * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void RemoveOldDayFiles(const std::string& directory,
                       const platform::LocalDate& today, int days) {
  // A file dated exactly `days` before today is kept and one a day older is removed; with days 14,
  // a 15-day-old file goes.
  const long oldestKept = DayNumber(today) - days;
  for (const std::string& name : platform::FileNamesIn(directory)) {
    const std::optional<platform::LocalDate> date = DateOfDayFile(name);
    if (date && DayNumber(*date) < oldestKept) {
      platform::RemoveFile(directory + config::kDirectorySeparator + name);
    }
  }
}

}  // namespace qorcat::trace
