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

// The SHA-256 digest of the DER SubjectPublicKeyInfo of a host's own
// (leaf) certificate: the key a host may be pinned to.
using SpkiPin = std::array<std::uint8_t, 32>;

struct ExchangeSettings {
  ExchangeTiming timing;
  // PEM file of certificates the host's certificate must chain to; the
  // certificate must also carry the expected name (serverName, or the host
  // text). Empty: the host's certificate is not verified.
  std::string caFile;
  // The oldest protocol version the host may choose; the newest version
  // both sides allow is negotiated. A handshake that fails is never tried
  // again with other settings, so nobody on the path can force an older
  // protocol than this.
  TlsVersion tlsMinimum = TlsVersion::kTls10;
  // Whether a TLS session of a completed conversation may be resumed with
  // the same host under the same trust settings, saving a round trip.
  bool sessionReuse = true;
  // The name sent as SNI (only when it is a DNS name, never an address)
  // and checked in the certificate when a CA file is set. Empty: the host
  // text the conversation connects to.
  std::string serverName;
  // Keys the host's own certificate must carry one of, whether or not a CA
  // file is set (with one, both checks must pass). Empty: no pinning. A
  // host whose key matches none fails the handshake: nothing is sent to it.
  std::vector<SpkiPin> pins;
};

// The protocol's timing, and the CA file and oldest TLS version compiled
// into the library.
const ExchangeSettings& DefaultExchangeSettings();

}  // namespace qorcat::transport
