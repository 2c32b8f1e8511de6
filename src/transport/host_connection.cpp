#include "transport/host_connection.h"

#include <array>
#include <chrono>

#include "framing/control_bytes.h"
#include "platform/sleep.h"
#include "qorcatssl.h"

namespace qorcat::transport {

int HostConnection::Open(const char* hostAddress, int port,
                         const ExchangeSettings& settings,
                         const std::function<void()>& pauseBegins) {
  timing_ = settings.timing;
  // Both tries of a connection share the one wait, and both handshakes
  // the one bound.
  const platform::Deadline connectEnds =
      platform::DeadlineIn(timing_.connectWaitMs);
  if (const int connected = Connect(hostAddress, port, connectEnds);
      connected != QORCAT_OK) {
    return connected;
  }
  Reach(ExchangeStep::kConnected);
  const platform::Deadline handshakeEnds =
      platform::DeadlineIn(timing_.longTimeoutMs);
  const SessionKey key{hostAddress != nullptr ? hostAddress : "",
                       port,
                       settings.caFile,
                       settings.tlsMinimum,
                       settings.serverName,
                       settings.pins};
  tls_.Start(socket_.handle(), hostAddress, settings, handshakeEnds,
             settings.sessionReuse ? &key : nullptr);
  // A host that failed the handshake over a resumed session gets one full
  // handshake on a fresh connection. Nothing of the request has gone out,
  // and the same versions and ciphers are offered, so nobody on the path
  // can force anything weaker this way.
  if (tls_.ResumptionFailed() &&
      Connect(hostAddress, port, connectEnds) == QORCAT_OK) {
    tls_.Start(socket_.handle(), hostAddress, settings, handshakeEnds);
  }
  ReachHandshake(settings);
  // The pause counts from the handshake's end, so that what pauseBegins
  // starts costs the conversation nothing.
  const auto pauseEnds = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(timing_.pauseMs);
  if (pauseBegins) pauseBegins();
  platform::SleepUntil(pauseEnds);
  return QORCAT_OK;
}

// A socket with the long time-outs, connected within the connection wait
// to the first of the host's addresses that answers. The host's name is
// resolved within the same wait, and each address is given what is left
// of it. A second connection of the same conversation (a handshake retried in
// full) goes to the address the first one reached, without resolving the
// name again.
int HostConnection::Connect(const char* hostAddress, int port,
                            platform::Deadline connectEnds) {
  platform::ResolvedHost resolved{platform::Resolution::kResolved, {peer_}};
  if (peer_.length == 0) {
    resolved = platform::ResolveHost(hostAddress != nullptr ? hostAddress : "",
                                     port, connectEnds);
  }
  if (resolved.outcome != platform::Resolution::kResolved) {
    if (steps_ != nullptr) steps_->nameUnresolved = true;
    return QORCAT_NO_CONNECTION;
  }
  // A socket the system refuses (of a family it lacks) or whose time-outs
  // cannot be set is left for the host's next address.
  bool socketReady = false;
  for (const platform::SocketAddress& address : resolved.addresses) {
    socket_ = platform::TcpSocket::OpenStream(address);
    if (platform::SetReceiveAndSendTimeouts(socket_.handle(),
                                            timing_.longTimeoutMs) == -1) {
      socket_.Close();
      continue;
    }
    socketReady = true;
    if (platform::ConnectWithin(socket_, address,
                                platform::MillisecondsLeft(connectEnds))) {
      peer_ = address;
      if (steps_ != nullptr) SetTlsName(steps_->peerAddress, address.Text());
      return QORCAT_OK;
    }
    socket_.Close();
  }
  return socketReady ? QORCAT_NO_CONNECTION : QORCAT_TIMEOUTS_NOT_SET;
}

namespace {

bool HoldsReadySignal(std::span<const std::uint8_t> received) {
  return received.size() > kReadySignalEnqIndex;
}

}  // namespace

int HostConnection::AwaitReadySignal() {
  std::array<std::uint8_t, kReadySignalSize> ready{};
  const int received =
      ReadMessage(ready, timing_.shortTimeoutMs, HoldsReadySignal);
  if (!HoldsReadySignal(
          std::span(ready).first(static_cast<std::size_t>(received))) ||
      ready[kReadySignalEnqIndex] != framing::kEnq) {
    return QORCAT_NO_READY_SIGNAL;
  }
  TakeArrived(std::span(ready).subspan(static_cast<std::size_t>(received)));
  Reach(ExchangeStep::kReadySignal);
  return QORCAT_OK;
}

// The rest of a signal that came in pieces may already be here; it is not
// waited for, and what arrives later is the host's to explain.
void HostConnection::TakeArrived(std::span<std::uint8_t> rest) {
  const platform::Deadline now = platform::DeadlineIn(0);
  while (!rest.empty()) {
    const int read = tls_.Read(rest, now);
    if (read <= 0) return;
    rest = rest.subspan(static_cast<std::size_t>(read));
  }
}

int HostConnection::OpenWhenReady(const char* hostAddress, int port,
                                  const ExchangeSettings& settings,
                                  const std::function<void()>& pauseBegins) {
  if (const int opened = Open(hostAddress, port, settings, pauseBegins);
      opened != QORCAT_OK) {
    return opened;
  }
  return AwaitReadySignal();
}

bool HostConnection::SendRequest(std::span<const std::uint8_t> request) {
  const int written = Write(request, timing_.shortTimeoutMs);
  if (written > 0) Reach(ExchangeStep::kRequestSent);
  if (written >= 0 && static_cast<std::size_t>(written) == request.size()) {
    return true;
  }
  Pause();
  return false;
}

int HostConnection::ReadMessage(std::span<std::uint8_t> into, int waitMs,
                                MessageEnd ends) {
  const platform::Deadline deadline = platform::DeadlineIn(waitMs);
  std::size_t received = 0;
  while (received < into.size() && !ends(into.first(received))) {
    const int read = tls_.Read(into.subspan(received), deadline);
    if (read <= 0) {
      if (received == 0) tls_.Abandon();
      break;
    }
    received += static_cast<std::size_t>(read);
  }
  return static_cast<int>(received);
}

int HostConnection::Write(std::span<const std::uint8_t> bytes, int waitMs) {
  const int written = tls_.Write(bytes, platform::DeadlineIn(waitMs));
  if (written < 0) tls_.Abandon();
  return written;
}

void HostConnection::ReachResponse(int received) {
  if (steps_ == nullptr || received <= 0) return;
  steps_->responseBytes = static_cast<std::size_t>(received);
  steps_->Reach(ExchangeStep::kResponseReceived);
}

// The handshake counts as done when it settled on a protocol; one that
// did, with a CA file or pins set, passed those checks.
void HostConnection::ReachHandshake(const ExchangeSettings& settings) {
  if (steps_ == nullptr) return;
  tls_.DescribeProtocol(steps_->tlsProtocol, steps_->tlsCipher);
  steps_->tlsResumed = tls_.Resumed();
  const bool done = steps_->tlsProtocol[0] != '\0';
  steps_->certificateVerified = !settings.caFile.empty();
  steps_->pinMatched = done && !settings.pins.empty();
  tls_.DescribeChainRefusal(steps_->chainRefusal);
  if (done) Reach(ExchangeStep::kHandshakeDone);
}

void HostConnection::Pause() const {
  platform::SleepMilliseconds(timing_.pauseMs);
}

}  // namespace qorcat::transport
