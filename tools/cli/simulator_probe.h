// A look at a host's certificate: a TLS handshake with it and a hang-up
// before anything is sent. For qorcat load, whether the host is the
// project's simulator; for qorcat config --probe, what it presents.
#pragma once

#include <string>

namespace qorcat::cli {

// The certificate of a simulator that makes its own names itself so.
inline constexpr char kSimulatorCommonName[] = "qorcat-host";

enum class HostKind { kSimulator, kOther, kUnreachable };

// Connects to address:port within 5 s, completes the handshake and reads
// the certificate's common name; sends nothing after the handshake.
HostKind ProbeHostKind(const std::string& address, int port);

// The host's certificate as a look at it shows it.
struct CertificateFacts {
  bool seen = false;  // false: no handshake, nothing else is set
  std::string subject;
  std::string issuer;
  std::string expiry;  // "Dec 13 18:00:00 2027 GMT"
};

// Connects to address (IPv4 or IPv6 text):port within 5 s, completes the
// handshake without checking anything, and hangs up.
CertificateFacts LookAtCertificate(const std::string& address, int port);

}  // namespace qorcat::cli
