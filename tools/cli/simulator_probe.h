// Whether the host a load would be aimed at is the project's simulator: a
// TLS handshake with it, a look at its certificate, and a hang-up before
// anything is sent.
#pragma once

#include <string>

namespace qorcat::cli {

// The certificate of a simulator that makes its own names itself so.
inline constexpr char kSimulatorCommonName[] = "qorcat-host";

enum class HostKind { kSimulator, kOther, kUnreachable };

// Connects to address:port within 5 s, completes the handshake and reads
// the certificate's common name; sends nothing after the handshake.
HostKind ProbeHostKind(const std::string& address, int port);

}  // namespace qorcat::cli
