/*
 * Relays TCP connections on loopback and holds every chunk it reads for a fixed delay before
 * forwarding it. The constructor binds a listener on a free port and starts an acceptor thread.
 * For each client, the acceptor connects to the target port and starts a thread that runs Relay
 * over the pair. Relay keeps one Direction per way, each a queue of chunks stamped with the time
 * they fall due, and polls both sockets until both ways have ended and drained. The destructor
 * sets stop_, which the acceptor and relay loops check on each pass, then joins every thread.
 */
#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>

namespace qorcat::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIdlePollMs = 5;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void NoDelay(int descriptor) {
  const int on = 1;
  setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes read from one side, due at the other.
struct Chunk {
  Clock::time_point due;
  std::vector<std::uint8_t> bytes;
};

// One direction of a connection.
struct Direction {
  int from;
  int to;
  std::deque<Chunk> pending;
  bool ended = false;  // `from` closed its side

  // Reads what `from` has; false once it has closed and all is passed on.
  void Take(Clock::duration delay) {
    std::uint8_t buffer[16384];
    const ssize_t got = recv(from, buffer, sizeof buffer, 0);
    // A read of zero (peer closed) or an error ends this direction; chunks already queued are
    // still forwarded.
    if (got <= 0) {
      ended = true;
      return;
    }
    pending.push_back({Clock::now() + delay, {buffer, buffer + got}});
  }
  void PassDue() {
    while (!pending.empty() && pending.front().due <= Clock::now()) {
      send(to, pending.front().bytes.data(), pending.front().bytes.size(),
           MSG_NOSIGNAL);
      pending.pop_front();
    }
    // Once the sender has closed and its last chunk is out, the write side toward the other peer
    // is shut so that peer sees end of stream.
    if (ended && pending.empty()) shutdown(to, SHUT_WR);
  }
  bool Done() const { return ended && pending.empty(); }
};

int MillisecondsUntilDue(const Direction& a, const Direction& b) {
  auto next = Clock::now() + std::chrono::milliseconds(kIdlePollMs);
  for (const Direction* d : {&a, &b}) {
    if (!d->pending.empty()) next = std::min(next, d->pending.front().due);
  }
  // Rounded up so poll never wakes before the front chunk is due; e.g. with 2.3 ms left it waits 3
  // ms, and with nothing queued it waits kIdlePollMs.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
  return static_cast<int>(std::max<long>(0, left.count()));
}

}  // namespace

DelayRelay::DelayRelay(int targetPort, std::chrono::milliseconds oneWay)
    : targetPort_(targetPort), oneWay_(oneWay) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    // On any failure port_ stays 0 and no acceptor starts; the destructor then only closes the
    // listener if one was opened.
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

DelayRelay::~DelayRelay() {
  stop_ = true;
  // The acceptor is joined first, so connections_ no longer grows while it is walked.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) close(listener_);
}

void DelayRelay::Accept() {
  while (!stop_) {
    pollfd watched{listener_, POLLIN, 0};
    // The short timeout keeps the loop checking stop_.
    if (poll(&watched, 1, kIdlePollMs) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int host = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(targetPort_);
    if (host < 0 || connect(host, reinterpret_cast<const sockaddr*>(&target),
                            sizeof target) != 0) {
      close(client);
      if (host >= 0) close(host);
      continue;
    }
    const std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client, host] {
      Relay(client, host);
      close(client);
      close(host);
    });
  }
}

void DelayRelay::Relay(int client, int host) const {
  NoDelay(client);
  NoDelay(host);
  Direction up{client, host, {}};
  Direction down{host, client, {}};
  while (!stop_ && !(up.Done() && down.Done())) {
    // poll ignores a negative descriptor, so a side that has ended is no longer watched.
    pollfd watched[] = {{up.ended ? -1 : client, POLLIN, 0},
                        {down.ended ? -1 : host, POLLIN, 0}};
    poll(watched, 2, MillisecondsUntilDue(up, down));
    if (watched[0].revents != 0) up.Take(oneWay_);
    if (watched[1].revents != 0) down.Take(oneWay_);
    up.PassDue();
    down.PassDue();
  }
}

}  // namespace qorcat::bench
