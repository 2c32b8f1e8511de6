// Connecting under Wine, to listeners of the test's own on loopback: a
// refused connection is known at once, not after the whole wait, one the
// host completes late still counts within the wait, and a host is reached
// over IPv6 and by name, the name resolved within the wait.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <chrono>
#include <cstring>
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

// A socket bound to a free port of a loopback address (127.0.0.1 unless
// given: "::1" listens over IPv6), listening with the given backlog or
// (none) not listening at all, so that connections to it are refused.
class LoopbackPort {
 public:
  explicit LoopbackPort(int backlog = -1, const char* address = "127.0.0.1") {
    const platform::ResolvedHost bound =
        platform::ResolveHost(address, 0, platform::DeadlineIn(0));
    EXPECT_EQ(bound.outcome, platform::Resolution::kResolved);
    if (bound.addresses.empty()) return;
    const platform::SocketAddress& local = bound.addresses[0];
    socket_ = ::socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage storage{};
    std::memcpy(&storage, local.bytes.data(), local.length);
    int size = static_cast<int>(local.length);
    auto* named = reinterpret_cast<sockaddr*>(&storage);
    EXPECT_EQ(::bind(socket_, named, size), 0);
    EXPECT_EQ(::getsockname(socket_, named, &size), 0);
    // The port sits at the same place in both families' structures.
    port_ = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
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
  SOCKET socket_ = INVALID_SOCKET;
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

// Accepts one connection within the connection wait and closes it.
void AcceptOneAndClose(SOCKET listener) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval wait{kConnectWaitMs / 1000, 0};
  if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) return;
  const SOCKET connection = ::accept(listener, nullptr, nullptr);
  if (connection != INVALID_SOCKET) ::closesocket(connection);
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

// A host named by its IPv6 address, bracketed or not, or by "localhost"
// (which may resolve to ::1 before 127.0.0.1): the connection is made to
// the address listened on, and the steps name it. The listener accepts and
// closes, so the conversation ends without a ready signal.
TEST(Connect, HostIsReachedOverIpv6AndByName) {
  struct Case {
    const char* listen;
    const char* host;
    const char* reached;
  };
  const Case cases[] = {
      {"::1", "::1", "::1"},
      {"::1", "[::1]", "::1"},
      {"127.0.0.1", "localhost", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    LoopbackPort listening(4, c.listen);
    std::thread acceptor(
        [&listening] { AcceptOneAndClose(listening.socket()); });
    const auto request = ApprovalRequest("IPV6NAME");
    std::array<std::uint8_t, transport::kResponseSize> response{};
    transport::ExchangeSettings settings;
    settings.timing.connectWaitMs = kConnectWaitMs;
    settings.timing.longTimeoutMs = 2000;
    settings.timing.shortTimeoutMs = 500;
    settings.timing.pauseMs = 0;
    transport::ExchangeSteps steps;
    EXPECT_EQ(transport::HostExchange(c.host, listening.port(), request, {},
                                      response, settings, {}, &steps),
              QORCAT_NO_READY_SIGNAL);
    EXPECT_STREQ(steps.peerAddress.data(), c.reached);
    EXPECT_FALSE(steps.nameUnresolved);
    acceptor.join();
  }
}

// Names go to the resolver on a thread of their own: one that cannot
// resolve is reported as such, and a deadline already passed is never
// waited beyond (the lookup is answered at once or given up).
TEST(Connect, NamesAreResolvedWithinTheirDeadline) {
  const platform::SocketLibrary library;
  EXPECT_EQ(platform::ResolveHost("no-such-host.invalid", 6002,
                                  platform::DeadlineIn(kConnectWaitMs))
                .outcome,
            platform::Resolution::kNoSuchName);
  EXPECT_EQ(
      platform::ResolveHost("1.2.3.4.5", 6002, platform::DeadlineIn(0)).outcome,
      platform::Resolution::kNoSuchName);
  for (int i = 0; i < 5; ++i) {
    const platform::ResolvedHost resolved =
        platform::ResolveHost("localhost", 6002, platform::DeadlineIn(0));
    EXPECT_NE(resolved.outcome, platform::Resolution::kNoSuchName);
  }
  const platform::ResolvedHost resolved = platform::ResolveHost(
      "localhost", 6002, platform::DeadlineIn(kConnectWaitMs));
  ASSERT_EQ(resolved.outcome, platform::Resolution::kResolved);
  EXPECT_FALSE(resolved.addresses.empty());
}

}  // namespace
}  // namespace qorcat::wine
