// One connection to the approval host: set-up, the ready-signal check,
// reading each host message until it is whole and writing through the TLS
// session, and the tear-down. The host exchange and the rule download are
// both built from these steps. Every step has a deadline: its wait bounds
// all of its reads or writes together, so a host that sends a message in
// pieces, however slowly, cannot stretch a step past its wait.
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

// The host's ready signal is read into a buffer of this size; the byte at
// kReadySignalEnqIndex decides it.
inline constexpr std::size_t kReadySignalSize = 5;
inline constexpr std::size_t kReadySignalEnqIndex = 1;

// Whether the bytes received so far of a message make it whole.
using MessageEnd = bool (*)(std::span<const std::uint8_t> received);

class HostConnection {
 public:
  // Starts the socket library for this connection.
  HostConnection() noexcept = default;
  // Tear-down, in this order: the TLS session (shutdown, connection,
  // context), the socket, the socket library.
  ~HostConnection() = default;
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  // Connection set-up: hostAddress (an IPv4 or IPv6 address, or a DNS
  // name) resolved and connected to within timing.connectWaitMs, each of
  // its addresses tried in turn with what is left of that wait, over a
  // socket with the long time-outs; the TLS handshake given
  // timing.longTimeoutMs in all (its outcome shows in the first read) and a
  // pause of timing.pauseMs from the handshake's end. pauseBegins, when given,
  // is called as the pause begins, and its time counts towards the pause.
  // Returns QORCAT_OK, QORCAT_TIMEOUTS_NOT_SET or QORCAT_NO_CONNECTION; on
  // failure the socket is closed again. Call once.
  int Open(const char* hostAddress, int port, const ExchangeSettings& settings,
           const std::function<void()>& pauseBegins = {});

  // Reads the ready signal within the short wait, until its deciding byte
  // has arrived, then takes what else of its kReadySignalSize bytes has
  // already arrived. Returns QORCAT_OK when that byte is ENQ, otherwise
  // QORCAT_NO_READY_SIGNAL.
  int AwaitReadySignal();

  // Open, then AwaitReadySignal: QORCAT_OK when the host is ready for the
  // request, otherwise the first failure's result.
  int OpenWhenReady(const char* hostAddress, int port,
                    const ExchangeSettings& settings,
                    const std::function<void()>& pauseBegins = {});

  // Writes the request within the short wait. When it does not all go out,
  // the protocol's pause follows (the host answers what it received).
  // Returns true when the whole request went out.
  bool SendRequest(std::span<const std::uint8_t> request);

  // Reads one message of the host into the given bytes (not zero-filled
  // first), read after read, until `ends` finds it whole, the bytes are
  // full, the host closes, or waitMs (counted from now, for all the reads
  // together) runs out. Returns the number of bytes read, 0 when none
  // arrived. A message cut short by its wait is judged as it stands, as a
  // message read in one piece always was; a step that received nothing
  // gives the session up, and nothing more is sent on it.
  int ReadMessage(std::span<std::uint8_t> into, int waitMs, MessageEnd ends);

  // Writes all the bytes within waitMs: their number, or -1 (and the
  // session is given up).
  int Write(std::span<const std::uint8_t> bytes, int waitMs);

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
  // The conversation completed: its TLS session may be resumed by the next
  // one with the same host and trust settings.
  void Complete() { tls_.KeepForReuse(); }

  // The response read delivered this many bytes: the step, and the count.
  void ReachResponse(int received);
  // The host answered with DLE DLE.
  void NoteBreakOff() {
    if (steps_ != nullptr) steps_->hostBrokeOff = true;
  }

 private:
  int Connect(const char* hostAddress, int port,
              platform::Deadline connectEnds);
  void TakeArrived(std::span<std::uint8_t> rest);
  void ReachHandshake(const ExchangeSettings& settings);

  ExchangeSteps* steps_ = nullptr;
  ExchangeTiming timing_;
  // The address the connection reached; none before.
  platform::SocketAddress peer_;
  // Declared in set-up order, so they are released in tear-down order.
  platform::SocketLibrary socketLibrary_;
  platform::TcpSocket socket_;
  TlsSession tls_;
};

}  // namespace qorcat::transport
