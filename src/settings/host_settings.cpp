/*
 * Parses each host and trust setting from one SettingSource into HostSettings. An unset key keeps
 * the compiled-in value. A set value that breaks its rule adds a SettingFault and leaves the field
 * unchanged. Reader remembers the last key and lookup so each Read function can report a fault
 * with one call; Look must therefore run before Fault. ReadHostSettings runs the readers in a
 * fixed order, so faults appear in that order, and FaultNotice turns one fault into the operator's
 * text.
 */
#include "settings/host_settings.h"

#include <algorithm>

#include "platform/file_io.h"
#include "settings/installation_settings.h"

namespace qorcat::settings {
namespace {

// Length limit applied to unbracketed host texts.
constexpr std::size_t kLongestHostText = 253;

constexpr char kHostRule[] =
    "a host is an IPv4 address, an IPv6 address or a DNS name";
constexpr char kPortRule[] = "a port is a whole number from 1 to 65535";
constexpr char kPinRule[] =
    "a pin is \"sha256//\" and the base64 of 32 bytes (44 characters)";
constexpr char kCaFileRule[] =
    "the CA file must be a regular file this process can read";
constexpr char kVersionRule[] = "a TLS version is 1.0, 1.1, 1.2 or 1.3";

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The comma-separated items, each without the spaces around it.
std::vector<std::string> ListItems(std::string_view text) {
  std::vector<std::string> items;
  while (true) {
    const std::size_t comma = text.find(',');
    items.emplace_back(Trimmed(text.substr(0, comma)));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// Collects the faults of one read.
class Reader {
 public:
  Reader(const SettingSource& source, HostSettings& settings)
      : source_(source), settings_(settings) {}

  // The key's lookup; lookup_ keeps it for Fault.
  const SettingLookup& Look(const HostKey& key) {
    // Each caller passes one of the namespace-scope HostKey constants, so the stored pointer stays
    // valid.
    key_ = &key;
    lookup_ = source_.Lookup(key.key, key.variable);
    return lookup_;
  }

  // Precondition: Look has run, since the fault takes its key, value and origin from the last
  // lookup.
  void Fault(std::string rule) {
    settings_.faults.push_back({key_->key, key_->variable, lookup_.value,
                                lookup_.origin, std::move(rule)});
  }

 private:
  const SettingSource& source_;
  HostSettings& settings_;
  const HostKey* key_ = nullptr;
  SettingLookup lookup_;
};

void ReadHost(Reader& reader, std::string& host) {
  const SettingLookup& lookup = reader.Look(kHostKey);
  if (!lookup.Set()) return;
  // Returning the void Fault ends the reader with host unchanged.
  if (!IsHostText(lookup.value)) return reader.Fault(kHostRule);
  host = lookup.value;
}

void ReadBackupHosts(Reader& reader, std::vector<std::string>& hosts) {
  const SettingLookup& lookup = reader.Look(kBackupHostsKey);
  if (!lookup.Set()) return;
  std::vector<std::string> items = ListItems(lookup.value);
  // Empty items are checked first so that "a,,b" gets this specific rule rather than the general
  // host rule.
  if (std::any_of(items.begin(), items.end(),
                  [](const std::string& item) { return item.empty(); })) {
    return reader.Fault("the list holds an empty host");
  }
  if (!std::all_of(items.begin(), items.end(), IsHostText)) {
    return reader.Fault(kHostRule);
  }
  // Only a fully valid list replaces backupHosts; one bad item leaves it as it was.
  hosts = std::move(items);
}

void ReadPort(Reader& reader, const HostKey& key, int& port) {
  const SettingLookup& lookup = reader.Look(key);
  if (!lookup.Set()) return;
  const auto number = PositiveNumber(lookup.value);
  // PositiveNumber already rejects 0, so the accepted range is 1 to 65535; "0" and "65536" both
  // become faults.
  if (!number || *number > 65535) return reader.Fault(kPortRule);
  port = static_cast<int>(*number);
}

void ReadCaFile(Reader& reader, std::string& caFile) {
  const SettingLookup& lookup = reader.Look(kTlsCaFileKey);
  if (!lookup.Set()) return;
  // The file is tested only by asking for its first byte; its contents are not parsed here.
  if (!platform::ReadFilePrefix(lookup.value, 1)) {
    return reader.Fault(kCaFileRule);
  }
  caFile = lookup.value;
}

void ReadServerName(Reader& reader, std::string& serverName) {
  const SettingLookup& lookup = reader.Look(kTlsServerNameKey);
  if (!lookup.Set()) return;
  if (!IsHostText(lookup.value)) return reader.Fault(kHostRule);
  serverName = lookup.value;
}

void ReadPins(Reader& reader, std::vector<KeyPin>& pins) {
  const SettingLookup& lookup = reader.Look(kTlsPinsKey);
  if (!lookup.Set()) return;
  std::vector<KeyPin> parsed;
  for (const std::string& item : ListItems(lookup.value)) {
    const auto pin = ParseKeyPin(item);
    // One bad pin discards the whole list, including the pins parsed before it.
    if (!pin) return reader.Fault(kPinRule);
    parsed.push_back(*pin);
  }
  pins = std::move(parsed);
}

// "1.0" to "1.3" as 10 to 13; 0 for anything else.
int ParseTlsVersion(std::string_view text) {
  // Exactly three characters: "1.2" gives 12, while "1.20" and "1.4" give 0.
  if (text.size() != 3 || text[0] != '1' || text[1] != '.' || text[2] < '0' ||
      text[2] > '3') {
    return 0;
  }
  return 10 + (text[2] - '0');
}

void ReadMinVersion(Reader& reader, int& minimum) {
  const SettingLookup& lookup = reader.Look(kTlsMinVersionKey);
  if (!lookup.Set()) return;
  const int version = ParseTlsVersion(lookup.value);
  if (version == 0) return reader.Fault(kVersionRule);
  // A valid version below the minimum is a fault, not raised to it: were the minimum 12, "1.0"
  // would leave tlsMinVersion at 12 and record a fault.
  if (version < config::kTlsMinimumVersion) {
    std::string rule("it may raise the compiled-in minimum, TLS ");
    rule.append(TlsVersionText(config::kTlsMinimumVersion))
        .append(", never lower it");
    return reader.Fault(std::move(rule));
  }
  if (version > config::kTlsNewestVersion) {
    std::string rule("this build reaches TLS ");
    rule.append(TlsVersionText(config::kTlsNewestVersion))
        .append(" at the newest");
    return reader.Fault(std::move(rule));
  }
  minimum = version;
}

// kCompiledIn, and any value not listed, falls through to "the build".
const char* OriginText(SettingOrigin origin) {
  switch (origin) {
    case SettingOrigin::kEnvironment:
      return "the environment";
    case SettingOrigin::kProfile:
      return "the profile";
    case SettingOrigin::kCompiledIn:
      break;
  }
  return "the build";
}

}  // namespace

// The primary host always comes first, followed by the backups in their configured order.
std::vector<std::string> HostSettings::HostList() const {
  std::vector<std::string> hosts{host};
  hosts.insert(hosts.end(), backupHosts.begin(), backupHosts.end());
  return hosts;
}

bool IsHostText(std::string_view text) {
  // Bracketed text must contain a colon and only hex digits, colons and dots; the length limit is
  // not applied to it.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    return text.find(':') != std::string_view::npos &&
           std::all_of(text.begin(), text.end(), IsIpv6Character);
  }
  if (text.empty() || text.size() > kLongestHostText) return false;
  // Any colon selects the IPv6 character set, so "host:443" is rejected because 'h', 'o', 's' and
  // 't' are not hex digits.
  if (text.find(':') != std::string_view::npos) {
    return std::all_of(text.begin(), text.end(), IsIpv6Character);
  }
  // IPv4 addresses pass as names, since digits and dots are name characters.
  return std::all_of(text.begin(), text.end(), IsNameCharacter) &&
         text.front() != '.' && text.front() != '-';
}

std::string TlsVersionText(int version) {
  std::string text("1.");
  // Only the last decimal digit is used: 12 gives "1.2", 13 gives "1.3".
  text.push_back(static_cast<char>('0' + version % 10));
  return text;
}

// A fault in one reader does not stop the others, so every fault in the source is collected in one
// pass.
HostSettings ReadHostSettings(const SettingSource& source) {
  HostSettings settings;
  Reader reader(source, settings);
  ReadHost(reader, settings.host);
  ReadBackupHosts(reader, settings.backupHosts);
  ReadPort(reader, kApprovalPortKey, settings.approvalPort);
  ReadPort(reader, kSecureModulePortKey, settings.secureModulePort);
  ReadCaFile(reader, settings.tlsCaFile);
  ReadServerName(reader, settings.tlsServerName);
  ReadPins(reader, settings.tlsPins);
  ReadMinVersion(reader, settings.tlsMinVersion);
  return settings;
}

std::string FaultNotice(const SettingFault& fault,
                        const std::string& profilePath) {
  std::string text("The setting ");
  text.append(fault.key).append("=\"").append(fault.value).append("\" from ");
  text.append(OriginText(fault.origin)).append(" (");
  // An environment fault names its variable; any other origin names the profile path.
  text.append(fault.origin == SettingOrigin::kEnvironment ? fault.variable
                                                          : profilePath);
  text.append(") is not used: ").append(fault.rule);
  text.append(". Nothing was sent.");
  return text;
}

}  // namespace qorcat::settings
