// Which TLS the simulated host speaks, so that tests and integrators can
// play a host of any era: exactly one protocol version, a cipher list of
// its own, and (with the identity) an old key and signature.
#pragma once

#include <openssl/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qorcat::hostsim {

struct ServerTls {
  // 0: every version OpenSSL allows. Otherwise exactly this version
  // (TLS1_VERSION ... TLS1_3_VERSION).
  int version = 0;
  // Empty: OpenSSL's default. Otherwise the cipher list in OpenSSL's
  // notation (TLS 1.3 suite names when the version is exactly TLS 1.3).
  std::string ciphers;
};

// "1.0", "1.1", "1.2" or "1.3" as OpenSSL's version number; nothing for
// any other text.
std::optional<int> ParseTlsVersion(std::string_view text);

// Sets the version range and the cipher list on a server context before
// its certificate is loaded. A host of TLS 1.0 or 1.1, or one with a
// legacy identity, gets security level 0, the only level at which OpenSSL
// signs with MD5+SHA-1 and serves a 1024-bit key. False with `error` set
// when OpenSSL refuses a setting.
bool ApplyServerTls(SSL_CTX* context, const ServerTls& tls, bool legacyIdentity,
                    std::string& error);

// ApplyServerTls on a scratch context: whether a host could start with
// these settings, and if not, why.
bool CheckServerTls(const ServerTls& tls, bool legacyIdentity,
                    std::string& error);

}  // namespace qorcat::hostsim
