// The TLS protocol versions a host conversation may use. The client always
// negotiates the newest version both sides allow; the build chooses only
// the oldest one it accepts.
#pragma once

namespace qorcat::transport {

// The values are the build option's digits: 1.0 is 10, 1.3 is 13.
enum class TlsVersion { kTls10 = 10, kTls11 = 11, kTls12 = 12, kTls13 = 13 };

// TLS 1.0 and 1.1 hosts sign their key exchange with MD5+SHA-1 and often
// carry SHA-1 certificates and 1024-bit keys; accepting them takes weaker
// settings than the newer versions need.
constexpr bool AcceptsLegacyHosts(TlsVersion minimum) {
  return minimum < TlsVersion::kTls12;
}

}  // namespace qorcat::transport
