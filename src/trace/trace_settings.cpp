/*
 * Reads the trace settings through InstallationSetting (profile key and environment variable) and
 * parses the two numbers strictly; a missing or bad number leaves its default.
 */
#include "trace/trace_settings.h"

#include <limits>

#include "platform/installation_setting.h"
#include "platform/private_profile.h"

namespace qorcat::trace {

std::optional<std::uint64_t> PositiveNumber(std::string_view text) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so value * 10 + digit cannot wrap: any value above (max - digit)
    // / 10 would overflow.
    if (value > (kLargest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Zero counts as no setting, so a days or size of 0 falls back to the default.
  if (value == 0) return std::nullopt;
  return value;
}

std::optional<TraceSettings> ReadTraceSettings() {
  const platform::PrivateProfile profile(platform::DefaultProfilePath());
  TraceSettings settings;
  settings.directory =
      platform::InstallationSetting(profile, kDirectoryKey, kDirectoryVariable);
  if (settings.directory.empty()) return std::nullopt;

  // Caps days so the cast to int below cannot overflow; a larger value keeps the default of 14.
  constexpr std::uint64_t kMostDays = 100000;
  if (const auto days = PositiveNumber(
          platform::InstallationSetting(profile, kDaysKey, kDaysVariable));
      days && *days <= kMostDays) {
    settings.days = static_cast<int>(*days);
  }
  if (const auto maxBytes = PositiveNumber(platform::InstallationSetting(
          profile, kMaxBytesKey, kMaxBytesVariable))) {
    settings.maxBytes = *maxBytes;
  }
  return settings;
}

}  // namespace qorcat::trace
