// Connecting under Wine, to listeners of the test's own on loopback: a
// refused connection is known at once, not after the whole wait, and one
// the host completes late still counts within the wait.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/socket.h"
#include "qorcatssl.h"
#include "sample_requests.h"
#include "transport/host_exchange.h"

namespace qorcat::wine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnectWaitMs = 5000;
constexpr auto kAcceptDelay = std::chrono::milliseconds(300);

// A socket bound to a free loopback port, listening with the given backlog
// or (none) not listening at all, so that connections to it are refused.
class LoopbackPort {
 public:
  explicit LoopbackPort(int backlog = -1) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    EXPECT_EQ(
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address),
        0);
    EXPECT_EQ(
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size),
        0);
    port_ = ntohs(address.sin_port);
    if (backlog >= 0) {
      EXPECT_EQ(::listen(socket_, backlog), 0);
    }
  }
  ~LoopbackPort() { ::closesocket(socket_); }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  SOCKET socket() const { return socket_; }
  int port() const { return port_; }

 private:
  platform::SocketLibrary library_;
  SOCKET socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int port_ = 0;
};

// Accepts, after kAcceptDelay, the connections that arrive within the
// connection wait, two at most.
void AcceptTwoAfterDelay(SOCKET listener) {
  std::this_thread::sleep_for(kAcceptDelay);
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
  int accepted = 0;
  while (accepted < 2 && Clock::now() < deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait{0, 100 * 1000};
    if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    const SOCKET connection = ::accept(listener, nullptr, nullptr);
    if (connection == INVALID_SOCKET) continue;
    ::closesocket(connection);
    ++accepted;
  }
}

TEST(Connect, RefusedPortEndsTheCallAtOnce) {
  LoopbackPort refusing;
  const auto request = ApprovalRequest("REFUSE01");
  std::array<std::uint8_t, transport::kResponseSize> response{};
  const auto started = Clock::now();
  EXPECT_EQ(transport::HostExchange("127.0.0.1", refusing.port(), request, {},
                                    response),
            QORCAT_NO_CONNECTION);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

// The listener's queue is full, so the host answers the connection only
// after it accepts the one ahead of it and the client tries again.
TEST(Connect, HostThatAcceptsLateStillConnectsWithinTheWait) {
  LoopbackPort late(0);
  platform::TcpSocket ahead = platform::TcpSocket::OpenStream();
  ASSERT_TRUE(platform::ConnectWithin(ahead,
                                      platform::ParseIpv4Address("127.0.0.1"),
                                      late.port(), kConnectWaitMs));
  std::thread acceptor([&late] { AcceptTwoAfterDelay(late.socket()); });
  platform::TcpSocket client = platform::TcpSocket::OpenStream();
  const auto started = Clock::now();
  EXPECT_TRUE(platform::ConnectWithin(client,
                                      platform::ParseIpv4Address("127.0.0.1"),
                                      late.port(), kConnectWaitMs));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - started);
  RecordProperty("connect_ms", static_cast<int>(took.count()));
  acceptor.join();
}

}  // namespace
}  // namespace qorcat::wine
