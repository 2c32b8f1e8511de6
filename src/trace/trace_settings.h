// Whether and where an installation traces its calls: keys of section
// [QorCatSSL] in the library's profile, each overridden by an environment
// variable, read at the start of every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::trace {

inline constexpr char kDirectoryKey[] = "TraceDirectory";
inline constexpr char kDirectoryVariable[] = "QORCAT_TRACE_DIR";
inline constexpr char kDaysKey[] = "TraceDays";
inline constexpr char kDaysVariable[] = "QORCAT_TRACE_DAYS";
inline constexpr char kMaxBytesKey[] = "TraceMaxBytes";
inline constexpr char kMaxBytesVariable[] = "QORCAT_TRACE_MAX_BYTES";

inline constexpr int kDefaultDays = 14;
inline constexpr std::uint64_t kDefaultMaxBytes = 10 * 1024 * 1024;

struct TraceSettings {
  std::string directory;
  // Day files older than this many days are removed.
  int days = kDefaultDays;
  // A day's file stops growing at this size.
  std::uint64_t maxBytes = kDefaultMaxBytes;
};

// Nothing when the installation does not trace (no directory set): then
// only the directory setting has been read.
std::optional<TraceSettings> ReadTraceSettings();

// A positive decimal number, or nothing (empty, other characters, zero,
// too large).
std::optional<std::uint64_t> PositiveNumber(std::string_view text);

}  // namespace qorcat::trace
