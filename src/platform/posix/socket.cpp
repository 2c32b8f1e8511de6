// POSIX implementation of the socket layer.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/call_length.h"

namespace qorcat::platform {
namespace {

using Clock = std::chrono::steady_clock;

int ToDescriptor(SocketHandle socket) { return static_cast<int>(socket); }

// A socket call on a socket with a time-out is never restarted after a
// signal handler of the host program ran; it fails with EINTR instead. Such
// a call is resumed as long as the socket's own time-out, counted from the
// first attempt, has not run out, so a stray signal neither ends a
// conversation nor extends a wait beyond twice its time-out.
bool TimeoutStillRunning(int descriptor, int option, Clock::time_point start) {
  timeval timeout{};
  socklen_t length = sizeof timeout;
  if (getsockopt(descriptor, SOL_SOCKET, option, &timeout, &length) != 0) {
    return false;
  }
  if (timeout.tv_sec == 0 && timeout.tv_usec == 0) {
    return true;  // No time-out: the call waits as long as it takes.
  }
  const auto limit = std::chrono::seconds(timeout.tv_sec) +
                     std::chrono::microseconds(timeout.tv_usec);
  return Clock::now() - start < limit;
}

// Waits until one of `events` is reported for the socket (or it has
// failed), at most until the deadline; a deadline already passed still
// looks once. poll, not select: the host program may hold descriptors
// numbered beyond select's fixed set size. A signal of the host program's
// does not end the wait early.
bool AwaitEvent(int descriptor, short events, Deadline deadline) {
  for (;;) {
    pollfd watched{descriptor, events, 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    if (ready > 0) return watched.revents != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// A call that did not wait found nothing to do yet.
bool WouldWait() { return errno == EAGAIN || errno == EWOULDBLOCK; }

bool PendingErrorIsClear(int descriptor) {
  int pending = 0;
  socklen_t length = sizeof pending;
  return getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 &&
         pending == 0;
}

}  // namespace

SocketLibrary::SocketLibrary() noexcept : started_(true) {}

SocketLibrary::~SocketLibrary() { started_ = false; }

TcpSocket TcpSocket::OpenStream() noexcept {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return TcpSocket(descriptor < 0 ? kInvalidSocket : descriptor);
}

void TcpSocket::Close() noexcept {
  if (handle_ != kInvalidSocket) {
    ::close(ToDescriptor(handle_));  // Never retried: the descriptor is gone.
    handle_ = kInvalidSocket;
  }
}

Ipv4Address ParseIpv4Address(const char* dotted) noexcept {
  in_addr parsed{};
  if (dotted == nullptr || inet_aton(dotted, &parsed) == 0) {
    return kNoIpv4Address;
  }
  return parsed.s_addr;
}

int SetReceiveAndSendTimeouts(SocketHandle socket, int milliseconds) noexcept {
  if (milliseconds < 0) return -1;
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  const int descriptor = ToDescriptor(socket);
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout,
                    sizeof timeout) == 0
             ? 0
             : -1;
}

bool ConnectWithin(const TcpSocket& socket, Ipv4Address address, int port,
                   int waitMilliseconds) noexcept {
  if (!socket.valid()) return false;
  const int descriptor = ToDescriptor(socket.handle());
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  peer.sin_addr.s_addr = address;
  bool connected = false;
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer),
                sizeof peer) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS || errno == EINTR) {
    // Unlike select on Windows, poll reports a refused connect as writable:
    // the socket's pending error tells the two apart.
    connected = AwaitEvent(descriptor, POLLOUT, DeadlineIn(waitMilliseconds)) &&
                PendingErrorIsClear(descriptor);
  }
  fcntl(descriptor, F_SETFL, flags);
  return connected;
}

int SendSome(SocketHandle socket,
             std::span<const std::uint8_t> bytes) noexcept {
  const int descriptor = ToDescriptor(socket);
  const auto start = Clock::now();
  for (;;) {
    const ssize_t sent = ::send(descriptor, bytes.data(),
                                CallLength(bytes.size()), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno != EINTR ||
        !TimeoutStillRunning(descriptor, SO_SNDTIMEO, start)) {
      return -1;
    }
  }
}

int ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into) noexcept {
  const int descriptor = ToDescriptor(socket);
  const auto start = Clock::now();
  for (;;) {
    const ssize_t received =
        ::recv(descriptor, into.data(), CallLength(into.size()), 0);
    if (received >= 0) return static_cast<int>(received);
    if (errno != EINTR ||
        !TimeoutStillRunning(descriptor, SO_RCVTIMEO, start)) {
      return -1;
    }
  }
}

int SendSomeBy(SocketHandle socket, std::span<const std::uint8_t> bytes,
               Deadline deadline) noexcept {
  const int descriptor = ToDescriptor(socket);
  for (;;) {
    const ssize_t sent =
        ::send(descriptor, bytes.data(), CallLength(bytes.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    if (!WouldWait() || MillisecondsLeft(deadline) == 0 ||
        !AwaitEvent(descriptor, POLLOUT, deadline)) {
      return -1;
    }
  }
}

int ReceiveSomeBy(SocketHandle socket, std::span<std::uint8_t> into,
                  Deadline deadline) noexcept {
  const int descriptor = ToDescriptor(socket);
  for (;;) {
    const ssize_t received =
        ::recv(descriptor, into.data(), CallLength(into.size()), MSG_DONTWAIT);
    if (received >= 0) return static_cast<int>(received);
    if (errno == EINTR) continue;
    if (!WouldWait() || MillisecondsLeft(deadline) == 0 ||
        !AwaitEvent(descriptor, POLLIN, deadline)) {
      return -1;
    }
  }
}

}  // namespace qorcat::platform
