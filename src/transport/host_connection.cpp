#include "transport/host_connection.h"

#include <array>
#include <chrono>

#include "platform/sleep.h"
#include "qorcatssl.h"
#include "transport/control_bytes.h"
#include "transport/socket_timeouts.h"

namespace qorcat::transport {

int HostConnection::Open(const char* hostAddress, int port,
                         const ExchangeSettings& settings,
                         const std::function<void()>& pauseBegins) {
  timing_ = settings.timing;
  socket_ = platform::TcpSocket::OpenStream();
  const platform::Ipv4Address address = platform::ParseIpv4Address(hostAddress);
  if (SetSocketTimeouts(socket_, timing_.longTimeoutMs) == -1) {
    socket_.Close();
    return QORCAT_TIMEOUTS_NOT_SET;
  }
  if (!platform::ConnectWithin(socket_, address, port, timing_.connectWaitMs)) {
    socket_.Close();
    return QORCAT_NO_CONNECTION;
  }
  Reach(ExchangeStep::kConnected);
  tls_.Start(socket_.handle(), hostAddress, settings.caFile,
             settings.tlsMinimum);
  ReachHandshake();
  // The pause counts from the handshake's end, so that what pauseBegins
  // starts costs the conversation nothing.
  const auto pauseEnds = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(timing_.pauseMs);
  if (pauseBegins) pauseBegins();
  platform::SleepUntil(pauseEnds);
  return QORCAT_OK;
}

int HostConnection::AwaitReadySignal() {
  SetTimeouts(timing_.shortTimeoutMs);
  std::array<std::uint8_t, kReadySignalSize> ready{};
  const int received = Read(ready);
  if (received <= 0 || ready[1] != kEnq) return QORCAT_NO_READY_SIGNAL;
  Reach(ExchangeStep::kReadySignal);
  return QORCAT_OK;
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
  const int written = Write(request);
  if (written > 0) Reach(ExchangeStep::kRequestSent);
  if (written >= 0 && static_cast<std::size_t>(written) == request.size()) {
    return true;
  }
  Pause();
  return false;
}

int HostConnection::SetTimeouts(int milliseconds) {
  return SetSocketTimeouts(socket_, milliseconds);
}

int HostConnection::Read(std::span<std::uint8_t> into) {
  return tls_.Read(into);
}

int HostConnection::Write(std::span<const std::uint8_t> bytes) {
  return tls_.Write(bytes);
}

void HostConnection::ReachResponse(int received) {
  if (steps_ == nullptr || received <= 0) return;
  steps_->responseBytes = static_cast<std::size_t>(received);
  steps_->Reach(ExchangeStep::kResponseReceived);
}

// The handshake counts as done when it settled on a protocol.
void HostConnection::ReachHandshake() {
  if (steps_ == nullptr) return;
  tls_.DescribeProtocol(steps_->tlsProtocol, steps_->tlsCipher);
  tls_.DescribeChainRefusal(steps_->chainRefusal);
  if (steps_->tlsProtocol[0] != '\0') Reach(ExchangeStep::kHandshakeDone);
}

void HostConnection::Pause() const {
  platform::SleepMilliseconds(timing_.pauseMs);
}

}  // namespace qorcat::transport
