// What one host conversation got through, for the library's trace: when
// each step was reached and which TLS protocol the handshake settled on.
// The transport fills one when the caller hands it one (null when the
// installation does not trace) and never reads it back; it knows nothing
// of where a trace goes. Fixed-size, so recording a step cannot fail.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qorcat::transport {

// The steps in the order a conversation passes them. For a rule download
// the response is its first block and the trailer its completion message.
enum class ExchangeStep : std::size_t {
  kConnected,
  kHandshakeDone,
  kReadySignal,
  kRequestSent,
  kResponseReceived,
  kTrailerSent,
  kConfirmation,
};
inline constexpr std::size_t kExchangeStepCount = 7;

// Room for a protocol or cipher name; longer names are cut.
inline constexpr std::size_t kTlsNameSize = 64;
using TlsName = std::array<char, kTlsNameSize>;

struct ExchangeSteps {
  using Clock = std::chrono::steady_clock;

  std::array<std::optional<Clock::time_point>, kExchangeStepCount> reached{};
  // Zero-terminated; empty when the handshake did not complete.
  TlsName tlsProtocol{};
  TlsName tlsCipher{};
  // The handshake resumed an earlier session instead of a full one.
  bool tlsResumed = false;
  // The host's certificate was checked against the CA file (a handshake
  // that completed with one configured passed the check); false: it was
  // not verified at all.
  bool certificateVerified = false;
  // The handshake completed with pins set: the host's key matched one.
  bool pinMatched = false;
  // Why the host's certificate chain was refused ("expired", "name", "pin",
  // ...); empty when it was not.
  TlsName chainRefusal{};
  // Bytes the response read delivered; 0 when none arrived.
  std::size_t responseBytes = 0;
  // The response was DLE DLE: the host broke the conversation off.
  bool hostBrokeOff = false;
  // The address the connection was made to ("127.0.0.2", "::1"),
  // zero-terminated; empty when none was made.
  TlsName peerAddress{};
  // The host's name did not resolve to any address, or not within the
  // connection wait; no connection was tried.
  bool nameUnresolved = false;

  void Reach(ExchangeStep step) {
    reached[static_cast<std::size_t>(step)] = Clock::now();
  }
};

// Copies text into name, cut to fit and zero-terminated.
inline void SetTlsName(TlsName& name, std::string_view text) {
  const std::size_t size = std::min(text.size(), name.size() - 1);
  text.copy(name.data(), size);
  name[size] = '\0';
}

}  // namespace qorcat::transport
