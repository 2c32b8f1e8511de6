// One connection to the approval host: set-up, the ready-signal check,
// single reads and writes through the TLS session, and the tear-down. The
// host exchange and the rule download are both built from these steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/socket.h"
#include "transport/exchange_settings.h"
#include "transport/exchange_steps.h"
#include "transport/tls_engine.h"

namespace qorcat::transport {

// The host's ready signal is read into a buffer of this size.
inline constexpr std::size_t kReadySignalSize = 5;

class HostConnection {
 public:
  // Starts the socket library for this connection.
  HostConnection() noexcept = default;
  // Tear-down, in this order: the TLS session (shutdown, connection,
  // context), the socket, the socket library.
  ~HostConnection() = default;
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  // Connection set-up: a socket with the long time-outs, a connect given
  // timing.connectWaitMs to complete, the TLS handshake (whose outcome
  // shows in the first read) and a pause of timing.pauseMs from the
  // handshake's end. pauseBegins, when given, is called as the pause
  // begins, and its time counts towards the pause. Returns QORCAT_OK,
  // QORCAT_TIMEOUTS_NOT_SET or QORCAT_NO_CONNECTION; on failure the socket is
  // closed again. Call once.
  int Open(const char* hostAddress, int port, const ExchangeSettings& settings,
           const std::function<void()>& pauseBegins = {});

  // Sets the short time-outs and reads the ready signal once. Returns
  // QORCAT_OK when the read delivered bytes and the one at index 1 is ENQ,
  // otherwise QORCAT_NO_READY_SIGNAL.
  int AwaitReadySignal();

  // Open, then AwaitReadySignal: QORCAT_OK when the host is ready for the
  // request, otherwise the first failure's result.
  int OpenWhenReady(const char* hostAddress, int port,
                    const ExchangeSettings& settings,
                    const std::function<void()>& pauseBegins = {});

  // Writes the request in one write. A short write is not repeated (the
  // host answers what it received); the protocol's pause follows it.
  // Returns true when the whole request went out.
  bool SendRequest(std::span<const std::uint8_t> request);

  // SetSocketTimeouts on this connection's socket.
  int SetTimeouts(int milliseconds);

  // One TLS read into the given bytes (not zero-filled first): the number
  // of bytes read, or 0 or less.
  int Read(std::span<std::uint8_t> into);

  // One TLS write: the number of bytes written, or 0 or less.
  int Write(std::span<const std::uint8_t> bytes);

  // The protocol's pause (timing.pauseMs).
  void Pause() const;

  // The timing given to Open.
  const ExchangeTiming& timing() const { return timing_; }

  // Records the steps of this conversation into steps from now on; null
  // records nothing. Open, AwaitReadySignal and SendRequest record their
  // own steps; the conversation above records the rest through Reach.
  void Observe(ExchangeSteps* steps) { steps_ = steps; }
  void Reach(ExchangeStep step) {
    if (steps_ != nullptr) steps_->Reach(step);
  }
  // The response read delivered this many bytes: the step, and the count.
  void ReachResponse(int received);
  // The host answered with DLE DLE.
  void NoteBreakOff() {
    if (steps_ != nullptr) steps_->hostBrokeOff = true;
  }

 private:
  void ReachHandshake();

  ExchangeSteps* steps_ = nullptr;
  ExchangeTiming timing_;
  // Declared in set-up order, so they are released in tear-down order.
  platform::SocketLibrary socketLibrary_;
  platform::TcpSocket socket_;
  TlsSession tls_;
};

}  // namespace qorcat::transport
