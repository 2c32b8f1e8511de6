// The waits and the trust settings of a host conversation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/tls_version.h"

namespace qorcat::transport {

// Time-outs and pauses of one conversation, in milliseconds. The defaults
// are the protocol's; tests pass shorter ones through the same code.
struct ExchangeTiming {
  // Longest wait for the TCP connection to complete.
  int connectWaitMs = 5000;
  // Socket time-outs during the TLS handshake, while waiting for the
  // response and while writing the trailer.
  int longTimeoutMs = 20000;
  // Socket time-outs for the ready signal, the request write and the final
  // confirmation.
  int shortTimeoutMs = 5000;
  // Pause after the handshake, and after a short write of the request.
  int pauseMs = 50;
};

// SHA-256 of the DER SubjectPublicKeyInfo of the host's certificate.
using SpkiPin = std::array<std::uint8_t, 32>;

struct ExchangeSettings {
  ExchangeTiming timing;
  // PEM file of certificates the host's certificate must chain to; the
  // certificate must also name the host's IP address. Empty: the host's
  // certificate is not verified.
  std::string caFile;
  // The oldest protocol version the host may choose; the newest version
  // both sides allow is negotiated. A handshake that fails is never tried
  // again with other settings, so nobody on the path can force an older
  // protocol than this.
  TlsVersion tlsMinimum = TlsVersion::kTls10;
  // The name sent as SNI and checked in the certificate. Empty: the host
  // text the call connects to.
  std::string serverName;
  // Empty: no pinning. Otherwise a host whose key matches none is refused.
  std::vector<SpkiPin> pins;
  // Whether a TLS session of a completed conversation may be resumed with
  // the same host under the same trust settings, saving a round trip.
  bool sessionReuse = true;
};

// The protocol's timing, and the CA file and oldest TLS version compiled
// into the library.
const ExchangeSettings& DefaultExchangeSettings();

}  // namespace qorcat::transport
