/*
 * Builds InstallationSettings from one SettingSource: host settings through ReadHostSettings,
 * trace limits, the reversal and TLS flags and the card-reader path, plus the decimal parser the
 * readers share. The path-only overloads funnel into the one taking a source, so each call reads
 * the source once.
 */
#include "settings/installation_settings.h"

#include <limits>

#include "platform/private_profile.h"
#include "settings/setting_source.h"

namespace qorcat::settings {
namespace {

// Upper bound for TraceDays; a larger value silently keeps the default of 14 and is not recorded
// as a fault.
constexpr std::uint64_t kMostTraceDays = 100000;

TraceSettings ReadTrace(const SettingSource& source) {
  TraceSettings trace;
  trace.directory = source.Value("TraceDirectory", kTraceDirectoryVariable);
  if (const auto days =
          PositiveNumber(source.Value("TraceDays", kTraceDaysVariable));
      days && *days <= kMostTraceDays) {
    trace.days = static_cast<int>(*days);
  }
  if (const auto maxBytes = PositiveNumber(
          source.Value("TraceMaxBytes", kTraceMaxBytesVariable))) {
    trace.maxBytes = *maxBytes;
  }
  return trace;
}

}  // namespace

std::optional<std::uint64_t> PositiveNumber(std::string_view text) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying: after 1844674407370955161, a final 5 still fits (the
    // 64-bit maximum), while a final 6 returns nothing.
    if (value > (kLargest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Leading zeros are accepted: "007" gives 7, while "0" and "000" give nothing.
  if (value == 0) return std::nullopt;
  return value;
}

InstallationSettings ReadInstallationSettings() {
  return ReadInstallationSettings(platform::DefaultProfilePath());
}

InstallationSettings ReadInstallationSettings(const std::string& profilePath) {
  return ReadInstallationSettings(SettingSource(profilePath), profilePath);
}

InstallationSettings ReadInstallationSettings(const SettingSource& source,
                                              const std::string& profilePath) {
  InstallationSettings settings;
  settings.profilePath = profilePath;
  settings.hosts = ReadHostSettings(source);
  settings.trace = ReadTrace(source);
  // OwedReversals is on only for exactly "1"; TlsSessionReuse is off only for exactly "0", so any
  // other text, including an empty one, keeps reuse on.
  settings.owedReversals =
      source.Value("OwedReversals", kOwedReversalsVariable) == "1";
  settings.owedReversalKey =
      source.Value("OwedReversalKey", kOwedReversalKeyVariable);
  settings.tlsSessionReuse =
      source.Value("TlsSessionReuse", kTlsSessionReuseVariable) != "0";
  settings.cardReaderLibrary =
      source.Value("CardReaderLibrary", kCardReaderLibraryVariable);
  return settings;
}

}  // namespace qorcat::settings
