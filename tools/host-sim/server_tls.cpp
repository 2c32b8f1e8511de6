/*
 * Turns version text into OpenSSL version numbers and applies a ServerTls to a server context. The
 * minimum and maximum protocol versions are both set to the one chosen version. Ciphers go through
 * the TLS 1.3 suite API or the pre-1.3 list API, and the security level drops to 0 for old
 * versions or a legacy identity. CheckServerTls runs the same steps on a context it frees at once.
 */
#include "host-sim/server_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <array>
#include <utility>

namespace qorcat::hostsim {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 4> kVersions = {{
    {"1.0", TLS1_VERSION},
    {"1.1", TLS1_1_VERSION},
    {"1.2", TLS1_2_VERSION},
    {"1.3", TLS1_3_VERSION},
}};

// OpenSSL keeps TLS 1.3 suites apart from older cipher lists. With version 0 only the older list
// is set, and TLS 1.3 keeps its default suites.
bool SetCiphers(SSL_CTX* context, const ServerTls& tls) {
  if (tls.ciphers.empty()) return true;
  if (tls.version == TLS1_3_VERSION) {
    return SSL_CTX_set_ciphersuites(context, tls.ciphers.c_str()) == 1;
  }
  return SSL_CTX_set_cipher_list(context, tls.ciphers.c_str()) == 1;
}

}  // namespace

// Only an exact match counts, so "1.2 " or "v1.2" yields nothing.
std::optional<int> ParseTlsVersion(std::string_view text) {
  for (const auto& [name, version] : kVersions) {
    if (text == name) return version;
  }
  return std::nullopt;
}

bool ApplyServerTls(SSL_CTX* context, const ServerTls& tls, bool legacyIdentity,
                    std::string& error) {
  // Version 0 leaves OpenSSL's version range untouched.
  if (tls.version != 0 &&
      (SSL_CTX_set_min_proto_version(context, tls.version) != 1 ||
       SSL_CTX_set_max_proto_version(context, tls.version) != 1)) {
    error = "TLS version not available";
    ERR_clear_error();
    return false;
  }
  if (!SetCiphers(context, tls)) {
    error = "no usable cipher in \"" + tls.ciphers + "\"";
    ERR_clear_error();
    return false;
  }
  // The explicit 0 test is needed because 0 is also below TLS1_2_VERSION.
  const bool legacyVersion = tls.version != 0 && tls.version < TLS1_2_VERSION;
  if (legacyVersion || legacyIdentity) SSL_CTX_set_security_level(context, 0);
  return true;
}

bool CheckServerTls(const ServerTls& tls, bool legacyIdentity,
                    std::string& error) {
  // The context is freed whatever ApplyServerTls returns; only the verdict and error survive.
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) {
    error = "no TLS server context";
    ERR_clear_error();
    return false;
  }
  const bool usable = ApplyServerTls(context, tls, legacyIdentity, error);
  SSL_CTX_free(context);
  return usable;
}

}  // namespace qorcat::hostsim
