// The installation's settings: the keys of section [QorCatSSL] in the
// library's profile, each overridden by an environment variable of the
// calling process when that is set and not empty. A call reads them once,
// at its start, in one read of the profile: a change takes effect at the
// next call without reloading the library, and a call never sees half of
// a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/library_config.h"
#include "settings/host_settings.h"
#include "settings/setting_source.h"

namespace qorcat::settings {

// Whether and where the installation traces its calls.
struct TraceSettings {
  // Empty: the installation does not trace.
  std::string directory;
  // Day files older than this many days are removed.
  int days = 14;
  // A day's file stops growing at this size.
  std::uint64_t maxBytes = 10 * 1024 * 1024;

  bool On() const { return !directory.empty(); }
};

struct InstallationSettings {
  // The profile the settings came from; the serial number and the files
  // kept beside the profile belong to it.
  std::string profilePath;
  // The hosts, their ports and the trust in them.
  HostSettings hosts;
  TraceSettings trace;
  // OwedReversals=1: reversals that could not be delivered are kept in a
  // journal beside the profile.
  bool owedReversals = false;
  // OwedReversalKey as set (empty: the default place of the key).
  std::string owedReversalKey;
  // TlsSessionReuse=0: every handshake is a full one.
  bool tlsSessionReuse = true;
  // CardReaderLibrary: the card-reader library's full path, loaded as it
  // is; empty: its file name, searched for (never in the working
  // directory).
  std::string cardReaderLibrary;
};

// The settings of the library's own profile and the environment.
InstallationSettings ReadInstallationSettings();
// The settings of the profile at profilePath and the environment.
InstallationSettings ReadInstallationSettings(const std::string& profilePath);
// The same from a source already read (the profile at profilePath), for a
// tool that also shows where each value came from.
InstallationSettings ReadInstallationSettings(const SettingSource& source,
                                              const std::string& profilePath);

// A positive decimal number, or nothing (empty, other characters, zero,
// too large).
std::optional<std::uint64_t> PositiveNumber(std::string_view text);

// The environment variable of each key, for the tools that explain them.
inline constexpr char kTraceDirectoryVariable[] = "QORCAT_TRACE_DIR";
inline constexpr char kTraceDaysVariable[] = "QORCAT_TRACE_DAYS";
inline constexpr char kTraceMaxBytesVariable[] = "QORCAT_TRACE_MAX_BYTES";
inline constexpr char kOwedReversalsVariable[] = "QORCAT_OWED_REVERSALS";
inline constexpr char kOwedReversalKeyVariable[] = "QORCAT_OWED_REVERSAL_KEY";
inline constexpr char kTlsSessionReuseVariable[] = "QORCAT_TLS_SESSION_REUSE";
inline constexpr char kCardReaderLibraryVariable[] =
    "QORCAT_CARD_READER_LIBRARY";

}  // namespace qorcat::settings
