// qorcat config [--probe] [--strict]: the installation's settings as a call
// would take them now, where each came from, and whether each host can be
// reached; for a store's support at the till.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common/command_line.h"
#include "config/library_config.h"
#include "host_probe.h"
#include "platform/dynamic_library.h"
#include "platform/private_profile.h"
#include "settings/installation_settings.h"
#include "settings/setting_source.h"

namespace qorcat::cli {
namespace {

using settings::HostSettings;
using settings::SettingOrigin;

// RunConfig checks these in a fixed order: a setting fault (2) first, then a failed probe (4),
// then --strict (3). An unparsable setting therefore gives 2 and skips the probe, and a failed
// probe hides a strict failure.
constexpr int kExitUnusableSetting = 2;
constexpr int kExitNotVerified = 3;
constexpr int kExitProbeFailed = 4;

constexpr char kExitStatuses[] =
    "exit status: 0 every setting parses (with --probe: and the first host\n"
    "answered on both ports, its name and pins matching where they are\n"
    "checked), 2 a setting does not parse or the command line broke a rule,\n"
    "3 --strict and a host is not verified (no CA file and no pins), 4 the\n"
    "probe found the first host unreachable, refused or not ready on a\n"
    "port.\n";

// An empty list reads "(none)"; otherwise the hosts are joined with commas and no spaces, e.g.
// {"a", "b"} gives "a,b".
std::string JoinedHosts(const std::vector<std::string>& hosts) {
  if (hosts.empty()) return "(none)";
  std::string joined;
  for (const std::string& host : hosts) {
    if (!joined.empty()) joined.append(",");
    joined.append(host);
  }
  return joined;
}

// Same shape as JoinedHosts: "(none)" for no pins, else each pin's text joined with commas.
std::string PinsText(const HostSettings& hosts) {
  if (hosts.tlsPins.empty()) return "(none)";
  std::string text;
  for (const settings::KeyPin& pin : hosts.tlsPins) {
    if (!text.empty()) text.append(",");
    text.append(settings::KeyPinText(pin));
  }
  return text;
}

// The effective value of each host key, in the order of kHostKeys.
std::vector<std::string> EffectiveValues(const HostSettings& hosts) {
  // PrintSettings pairs values[i] with kHostKeys[i], so a key added to kHostKeys needs its value
  // at the same position here, or the lookup reads past this vector.
  return {hosts.host,
          JoinedHosts(hosts.backupHosts),
          std::to_string(hosts.approvalPort),
          std::to_string(hosts.secureModulePort),
          hosts.tlsCaFile.empty() ? "(none)" : hosts.tlsCaFile,
          hosts.tlsServerName.empty() ? "(each host's own name)"
                                      : hosts.tlsServerName,
          PinsText(hosts),
          settings::TlsVersionText(hosts.tlsMinVersion)};
}

std::string OriginText(const settings::SettingLookup& lookup,
                       const settings::HostKey& key,
                       const std::string& profilePath) {
  // Environment names the variable and profile names the file. Compiled-in, and any origin not
  // listed, falls through to the final return.
  switch (lookup.origin) {
    case SettingOrigin::kEnvironment:
      return std::string("environment ").append(key.variable);
    case SettingOrigin::kProfile:
      return std::string("profile ").append(profilePath);
    case SettingOrigin::kCompiledIn:
      break;
  }
  return "compiled in";
}

const settings::SettingFault* FaultOf(const HostSettings& hosts,
                                      const char* key) {
  // Returns the first fault recorded for the key, or null when the key parsed.
  for (const settings::SettingFault& fault : hosts.faults) {
    if (fault.key == key) return &fault;
  }
  return nullptr;
}

void PrintSettings(const settings::SettingSource& source,
                   const settings::InstallationSettings& installation) {
  const std::vector<std::string> values = EffectiveValues(installation.hosts);
  std::printf("profile           %s\n",
              tools::Shown(installation.profilePath).c_str());
  for (std::size_t i = 0; i < std::size(settings::kHostKeys); ++i) {
    const settings::HostKey& key = settings::kHostKeys[i];
    // The lookup is asked again per key, from the same source that built the installation, so the
    // origin shown belongs to the same read.
    const auto lookup = source.Lookup(key.key, key.variable);
    const settings::SettingFault* fault = FaultOf(installation.hosts, key.key);
    // For a faulty key the text from its source is shown instead of the effective value, so
    // support sees what failed to parse.
    const std::string value = fault != nullptr ? lookup.value : values[i];
    std::printf("%-17s %s  (%s)\n", key.key, tools::Shown(value).c_str(),
                tools::Shown(OriginText(lookup, key, installation.profilePath))
                    .c_str());
    if (fault != nullptr) {
      std::printf("  WRONG: %s; a call sends nothing\n", fault->rule.c_str());
    }
  }
}

// How each host's certificate or key is trusted.
std::string TrustText(const HostSettings& hosts) {
  std::string trust;
  // CA file and pins can both apply, e.g. a CA file plus two pins gives "CA file <path>, pinned (2
  // keys)"; neither gives "not verified".
  if (!hosts.tlsCaFile.empty()) {
    trust.append("CA file ").append(hosts.tlsCaFile);
  }
  if (!hosts.tlsPins.empty()) {
    if (!trust.empty()) trust.append(", ");
    trust.append("pinned (")
        .append(std::to_string(hosts.tlsPins.size()))
        .append(hosts.tlsPins.size() == 1 ? " key)" : " keys)");
  }
  return trust.empty() ? "not verified" : trust;
}

bool Verified(const HostSettings& hosts) {
  // True exactly when TrustText would not say "not verified".
  return !hosts.tlsCaFile.empty() || !hosts.tlsPins.empty();
}

void PrintTrust(const HostSettings& hosts) {
  // The CA file and pins belong to the whole HostSettings, so every host in the list prints the
  // same trust line.
  for (const std::string& host : hosts.HostList()) {
    std::printf("trust of %s: %s\n", tools::Shown(host).c_str(),
                tools::Shown(TrustText(hosts)).c_str());
  }
}

// The card-reader library a setup would load now.
void PrintCardReader(const settings::InstallationSettings& installation) {
  const std::string& named = installation.cardReaderLibrary;
  // A named library is loaded only by full path. An empty name falls back to the compiled-in file
  // name, which is loaded as given.
  if (!named.empty() && !platform::IsFullPath(named)) {
    std::printf("card reader       %s: not a full path, nothing is loaded\n",
                tools::Shown(named).c_str());
    return;
  }
  const platform::DynamicLibrary library(
      named.empty() ? config::kCardReaderLibraryFile : named.c_str());
  const std::string loaded = library.LoadedFile();
  // The file the library reports takes precedence; when it reports none, the configured name is
  // shown.
  std::printf("card reader       %s\n",
              library.IsLoaded()
                  ? tools::Shown(loaded.empty() ? named : loaded).c_str()
                  : "not found");
}

int RunConfig(bool probe, bool strict) {
  // One read of the profile, so that each value shown is the one its
  // source holds.
  const std::string profilePath = platform::DefaultProfilePath();
  const settings::SettingSource source(profilePath);
  const settings::InstallationSettings installation =
      settings::ReadInstallationSettings(source, profilePath);
  const HostSettings& hosts = installation.hosts;
  PrintSettings(source, installation);
  PrintTrust(hosts);
  PrintCardReader(installation);
  // The settings are printed before any exit status is chosen, so the listing appears even when
  // the command fails.
  if (!hosts.faults.empty()) return kExitUnusableSetting;
  if (probe && !ProbeHosts(installation)) return kExitProbeFailed;
  if (strict && !Verified(hosts)) return kExitNotVerified;
  return 0;
}

}  // namespace

int RunConfigCommand(std::span<char* const> args) {
  bool probe = false;
  bool strict = false;
  // Builds a handler for an option without a value: it sets its flag and returns an empty string,
  // which the command line takes as accepted.
  const auto flag = [](bool& target) {
    return [&target](std::string_view) {
      target = true;
      return std::string();
    };
  };
  const tools::Option options[] = {
      {"--probe", "",
       "go through the host list on both ports: resolve, connect, complete "
       "the TLS handshake, wait for the ready signal, and hang up (no "
       "request is sent and no serial number drawn)",
       flag(probe)},
      {"--strict", "", "exit 3 when a host is not verified", flag(strict)}};
  const tools::CommandLine line{
      "qorcat config",
      "Prints every host setting with its effective value and where it came\n"
      "from (compiled in, the profile, or the environment variable), marks\n"
      "each value that does not parse, says how each host is trusted, and\n"
      "which card-reader library a setup would load.",
      options,
      {},
      kExitStatuses};
  // A status here ends the run before RunConfig, so no settings are read or printed.
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  return RunConfig(probe, strict);
}

}  // namespace qorcat::cli
