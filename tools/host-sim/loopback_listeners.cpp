#include "host-sim/loopback_listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace qorcat::hostsim {
namespace {

// With a backlog of 0 the system queues a single connection; the next
// attempts fill nothing and are dropped.
constexpr int kFillerConnections = 2;
constexpr int kQueuedWaitMs = 2000;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A listener on a free loopback port; port receives its number.
OwnedDescriptor ListenOnFreePort(int backlog, int& port) {
  OwnedDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address),
             sizeof address) != 0 ||
      ::listen(listener.get(), backlog) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address),
                  &length) != 0) {
    port = 0;
    return OwnedDescriptor();
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Starts a connect without waiting for it; returns the socket.
OwnedDescriptor StartConnect(int port) {
  OwnedDescriptor client(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const sockaddr_in address = Loopback(port);
  if (client.valid() &&
      ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0 &&
      errno != EINPROGRESS) {
    client.Reset();
  }
  return client;
}

bool AwaitConnected(int descriptor, int waitMs) {
  pollfd watched{descriptor, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  return poll(&watched, 1, waitMs) == 1 && (watched.revents & POLLOUT) != 0 &&
         getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
         error == 0;
}

}  // namespace

int ClosedLoopbackPort() {
  int port = 0;
  OwnedDescriptor probe = ListenOnFreePort(1, port);
  return port;  // The probe closes here; nothing listens on the port now.
}

UnansweredListener::UnansweredListener() {
  int port = 0;
  listener_ = ListenOnFreePort(0, port);
  if (!listener_.valid()) return;
  for (int i = 0; i < kFillerConnections; ++i) {
    OwnedDescriptor filler = StartConnect(port);
    if (!filler.valid()) return;
    // The first connection must be queued before the queue counts as full.
    if (i == 0 && !AwaitConnected(filler.get(), kQueuedWaitMs)) return;
    fillers_.push_back(std::move(filler));
  }
  port_ = port;
}

}  // namespace qorcat::hostsim
