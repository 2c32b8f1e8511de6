// POSIX implementation of the socket layer.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/address_text.h"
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

static_assert(sizeof(sockaddr_in6) <= kSocketAddressSize);
static_assert(sizeof(sockaddr_in) <= kSocketAddressSize);

namespace {

SocketAddress ToSocketAddress(const sockaddr* address, socklen_t length,
                              int port) {
  SocketAddress stored;
  if (length > kSocketAddressSize ||
      (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
    return stored;
  }
  std::memcpy(stored.bytes.data(), address, length);
  stored.length = length;
  stored.ipv6 = address->sa_family == AF_INET6;
  // The port sits at the same place in both families' structures.
  const std::uint16_t networkPort = htons(static_cast<std::uint16_t>(port));
  std::memcpy(stored.bytes.data() + offsetof(sockaddr_in, sin_port),
              &networkPort, sizeof networkPort);
  return stored;
}

void Collect(const addrinfo* found, int port, ResolvedHost& into) {
  for (; found != nullptr && into.addresses.size() < kMostResolvedAddresses;
       found = found->ai_next) {
    const SocketAddress address =
        ToSocketAddress(found->ai_addr, found->ai_addrlen, port);
    if (address.length != 0) into.addresses.push_back(address);
  }
  into.outcome =
      into.addresses.empty() ? Resolution::kNoSuchName : Resolution::kResolved;
}

addrinfo StreamHints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

// One name handed to the system resolver, which runs it on a thread of its
// own and writes into request until it ends.
struct Lookup {
  std::string name;
  addrinfo hints = StreamHints(0);
  gaicb request{};
};

// Lookups given up while the resolver was still running them. The resolver
// may still write into each, so each is freed only once it has ended: by
// the next resolution that finds it ended. They stay reachable from here
// meanwhile. Never destroyed, so that neither the end of the process nor
// the unloading of the library frees one the resolver still writes into.
struct AbandonedLookups {
  std::mutex mutex;
  std::vector<std::unique_ptr<Lookup>> lookups;
};

AbandonedLookups& Abandoned() {
  static auto* const abandoned = new AbandonedLookups;
  return *abandoned;
}

void FreeResult(Lookup& lookup) {
  if (gai_error(&lookup.request) == 0 && lookup.request.ar_result != nullptr) {
    freeaddrinfo(lookup.request.ar_result);
    lookup.request.ar_result = nullptr;
  }
}

void FreeEndedAbandonedLookups() {
  AbandonedLookups& abandoned = Abandoned();
  std::lock_guard lock(abandoned.mutex);
  std::erase_if(abandoned.lookups, [](const std::unique_ptr<Lookup>& lookup) {
    if (gai_error(&lookup->request) == EAI_INPROGRESS) return false;
    FreeResult(*lookup);
    return true;
  });
}

// Gives up a lookup whose deadline passed: cancelled when the resolver has
// not begun it; otherwise kept until it ends.
void GiveUp(std::unique_ptr<Lookup> lookup) {
  if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
    AbandonedLookups& abandoned = Abandoned();
    std::lock_guard lock(abandoned.mutex);
    try {
      abandoned.lookups.push_back(std::move(lookup));
    } catch (...) {
      // No room to keep it: the block is leaked rather than freed while
      // the resolver may still write into it.
      static_cast<void>(lookup.release());
    }
    return;
  }
  FreeResult(*lookup);
}

timespec TimespecOf(int milliseconds) {
  timespec wait{};
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  return wait;
}

// The system resolver has no time-out of its own: the name is looked up
// asynchronously and waited for until the deadline.
ResolvedHost ResolveName(const std::string& name, int port, Deadline deadline) {
  FreeEndedAbandonedLookups();
  auto lookup = std::make_unique<Lookup>();
  lookup->name = name;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* requests[] = {&lookup->request};
  sigevent noNotice{};
  noNotice.sigev_notify = SIGEV_NONE;
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, &noNotice) != 0) return {};
  while (gai_error(&lookup->request) == EAI_INPROGRESS) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      GiveUp(std::move(lookup));
      return {Resolution::kTimedOut, {}};
    }
    const gaicb* awaited[] = {&lookup->request};
    const timespec wait = TimespecOf(left);
    gai_suspend(awaited, 1, &wait);  // A signal or the wait ends it early.
  }
  // The resolver's list is freed on every way out, a failed allocation
  // while collecting it too.
  const std::unique_ptr<Lookup, void (*)(Lookup*)> ended(lookup.release(),
                                                         [](Lookup* done) {
                                                           FreeResult(*done);
                                                           delete done;
                                                         });
  ResolvedHost resolved;
  if (gai_error(&ended->request) == 0) {
    Collect(ended->request.ar_result, port, resolved);
  }
  return resolved;
}

}  // namespace

std::string SocketAddress::Text() const {
  if (length == 0) return {};
  if (ipv6) {
    sockaddr_in6 address{};
    std::memcpy(&address, bytes.data(), sizeof address);
    return AddressText(std::span(address.sin6_addr.s6_addr));
  }
  sockaddr_in address{};
  std::memcpy(&address, bytes.data(), sizeof address);
  std::array<std::uint8_t, 4> raw{};
  std::memcpy(raw.data(), &address.sin_addr.s_addr, raw.size());
  return AddressText(raw);
}

ResolvedHost ResolveHost(const std::string& host, int port, Deadline deadline) {
  const std::string bare(WithoutBrackets(host));
  const addrinfo numeric = StreamHints(AI_NUMERICHOST);
  addrinfo* found = nullptr;
  if (getaddrinfo(bare.c_str(), nullptr, &numeric, &found) == 0) {
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found,
                                                               freeaddrinfo);
    ResolvedHost resolved;
    Collect(found, port, resolved);
    return resolved;
  }
  if (!MayBeDnsName(host)) return {};
  return ResolveName(host, port, deadline);
}

SocketLibrary::SocketLibrary() noexcept : started_(true) {}

SocketLibrary::~SocketLibrary() { started_ = false; }

TcpSocket TcpSocket::OpenStream() noexcept {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return TcpSocket(descriptor < 0 ? kInvalidSocket : descriptor);
}

TcpSocket TcpSocket::OpenStream(const SocketAddress& peer) noexcept {
  const int descriptor =
      ::socket(peer.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  return ConnectWithin(socket,
                       ToSocketAddress(reinterpret_cast<const sockaddr*>(&peer),
                                       sizeof peer, port),
                       waitMilliseconds);
}

bool ConnectWithin(const TcpSocket& socket, const SocketAddress& peer,
                   int waitMilliseconds) noexcept {
  if (!socket.valid() || peer.length == 0) return false;
  const int descriptor = ToDescriptor(socket.handle());
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    return false;
  }
  sockaddr_storage address{};
  std::memcpy(&address, peer.bytes.data(), peer.length);
  bool connected = false;
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address),
                static_cast<socklen_t>(peer.length)) == 0) {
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
