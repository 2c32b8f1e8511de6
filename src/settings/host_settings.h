// The settings of the host and of the trust in it: which hosts a call
// tries, on which ports, and how their certificates and keys are checked.
// Each is optional; unset, the compiled-in value holds. A value that does
// not parse is never guessed around: it is kept as a fault, and a call
// with a fault sends nothing.
#pragma once

#include <string>
#include <vector>

#include "config/library_config.h"
#include "settings/key_pin.h"
#include "settings/setting_source.h"

namespace qorcat::settings {

// A value that does not parse, and the rule it breaks.
struct SettingFault {
  std::string key;
  const char* variable = "";
  std::string value;
  SettingOrigin origin = SettingOrigin::kProfile;
  std::string rule;
};

struct HostSettings {
  // The approval host: an IPv4 address, an IPv6 address or a DNS name.
  std::string host = config::kHostAddress;
  // More hosts, tried in order after host while nothing has been sent.
  std::vector<std::string> backupHosts;
  int approvalPort = config::kApprovalPort;
  int secureModulePort = config::kSecureModulePort;
  // Empty: the host's certificate is not verified against a CA file.
  std::string tlsCaFile = config::kTlsCaFile;
  // Empty: each host's own text is the name sent and checked.
  std::string tlsServerName;
  // Empty: the host's key is not pinned.
  std::vector<KeyPin> tlsPins;
  // 10 to 13 for TLS 1.0 to 1.3; never below the compiled-in minimum.
  int tlsMinVersion = config::kTlsMinimumVersion;
  std::vector<SettingFault> faults;

  // host, then each backup host.
  std::vector<std::string> HostList() const;
};

// One host key: its name in [QorCatSSL] and its environment variable.
struct HostKey {
  const char* key;
  const char* variable;
};

inline constexpr HostKey kHostKey{"Host", "QORCAT_HOST"};
inline constexpr HostKey kBackupHostsKey{"BackupHosts", "QORCAT_BACKUP_HOSTS"};
inline constexpr HostKey kApprovalPortKey{"ApprovalPort",
                                          "QORCAT_APPROVAL_PORT"};
inline constexpr HostKey kSecureModulePortKey{"SecureModulePort",
                                              "QORCAT_SECURE_MODULE_PORT"};
inline constexpr HostKey kTlsCaFileKey{"TlsCaFile", "QORCAT_TLS_CA_FILE"};
inline constexpr HostKey kTlsServerNameKey{"TlsServerName",
                                           "QORCAT_TLS_SERVER_NAME"};
inline constexpr HostKey kTlsPinsKey{"TlsPins", "QORCAT_TLS_PINS"};
inline constexpr HostKey kTlsMinVersionKey{"TlsMinVersion",
                                           "QORCAT_TLS_MIN_VERSION"};

// Every host key, in the order the tools list them.
inline constexpr HostKey kHostKeys[] = {
    kHostKey,      kBackupHostsKey,   kApprovalPortKey, kSecureModulePortKey,
    kTlsCaFileKey, kTlsServerNameKey, kTlsPinsKey,      kTlsMinVersionKey,
};

HostSettings ReadHostSettings(const SettingSource& source);

// Whether text can name a host: an IPv4 address, an IPv6 address (also
// in brackets) or a DNS name.
bool IsHostText(std::string_view text);

// "1.2" for 12.
std::string TlsVersionText(int version);

// The operator's notice for a fault: the key, the value, where it came
// from and the rule; the call sends nothing.
std::string FaultNotice(const SettingFault& fault,
                        const std::string& profilePath);

}  // namespace qorcat::settings
