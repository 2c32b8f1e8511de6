// One complete conversation with the approval host: ready signal, request,
// response, trailer and final confirmation. Moves bytes only; it neither
// builds nor reads host messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "qorcatssl.h"
#include "transport/exchange_settings.h"
#include "transport/exchange_steps.h"

namespace qorcat::transport {

// Whether a conversation's result means that nothing of the request
// reached the host: no connection, no ready signal (a failed handshake
// included), or socket time-outs that could not be set.
constexpr bool NothingSent(int result) {
  return result == QORCAT_NO_CONNECTION || result == QORCAT_NO_READY_SIGNAL ||
         result == QORCAT_TIMEOUTS_NOT_SET;
}

// The caller's response buffer: the host's response is read into it once.
inline constexpr std::size_t kResponseSize = 2048;

// Work a caller overlaps with the connection set-up, when the request
// depends on it; both of its parts are optional.
struct RequestGate {
  // Called once, when the handshake is done and the protocol's pause
  // begins: the quietest moment of the set-up. Its time counts towards the
  // pause. Not called when no connection was made.
  std::function<void()> pauseBegins;
  // Asked once, after the ready signal and right before the request is
  // written: false withholds the request, and the exchange ends with
  // QORCAT_INTERNAL_FAILURE, nothing sent.
  std::function<bool()> mayWriteRequest;
};

// Connects to hostAddress:port (an IPv4 or IPv6 address, or a DNS name
// resolved within the connection wait, its addresses tried in turn),
// waits for the ready signal, sends the request, reads the response into
// `response`, sends the trailer and reads the final confirmation.
//
// The trailer is the signature block when it holds bytes, otherwise ACK x5
// (callers whose signature length is 0 or less pass an empty block).
//
// Returns QORCAT_OK (complete), QORCAT_INCOMPLETE (the request was sent but
// no response came, the response began with DLE DLE, the acknowledgement
// could not be written, or the final confirmation was missing or not
// recognised), QORCAT_NO_READY_SIGNAL, QORCAT_NO_CONNECTION or
// QORCAT_TIMEOUTS_NOT_SET (nothing was sent). The response buffer is
// written only by the response read; it is not terminated, and the number
// of bytes received is not reported.
//
// The gate lets a caller overlap work the request depends on with the
// connection set-up. steps, when given, records the steps the
// conversation got through.
int HostExchange(const char* hostAddress, int port,
                 std::span<const std::uint8_t> request,
                 std::span<const std::uint8_t> signatureBlock,
                 std::span<std::uint8_t, kResponseSize> response,
                 const ExchangeSettings& settings = DefaultExchangeSettings(),
                 const RequestGate& gate = {}, ExchangeSteps* steps = nullptr);

}  // namespace qorcat::transport
