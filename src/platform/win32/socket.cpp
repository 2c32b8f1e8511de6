// Windows Sockets implementation of the socket layer.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/address_text.h"
#include "platform/call_length.h"

namespace qorcat::platform {
namespace {

// Version 1.0, the oldest the conversations need, started and cleaned up
// once for each conversation.
constexpr WORD kConversationSocketsVersion = MAKEWORD(1, 0);

SOCKET ToSocket(SocketHandle handle) { return static_cast<SOCKET>(handle); }

bool SetBlocking(SOCKET socket, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Waits at most waitMilliseconds for a non-blocking connect to end. Windows
// reports a connection made as writable and one that failed (refused, say)
// among the exceptions, so both sets are watched and a failure ends the
// wait at once. True only when the connection was made.
bool AwaitConnected(SOCKET socket, int waitMilliseconds) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  FD_SET(socket, &failed);
  timeval wait{};
  wait.tv_sec = waitMilliseconds / 1000;
  wait.tv_usec = (waitMilliseconds % 1000) * 1000;
  if (::select(0, nullptr, &writable, &failed, &wait) <= 0) return false;
  int error = 0;
  int errorSize = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &errorSize) != 0) {
    return false;
  }
  return error == 0 && !FD_ISSET(socket, &failed) &&
         FD_ISSET(socket, &writable);
}

static_assert(sizeof(sockaddr_in6) <= kSocketAddressSize);

SocketAddress ToSocketAddress(const sockaddr* address, std::size_t length,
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
  const u_short networkPort = ::htons(static_cast<u_short>(port));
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

// One name looked up on a thread of its own. Owned by the caller and the
// thread together: the one that lets go last frees it, so a caller that
// stops waiting leaves the thread something to write into.
struct Lookup {
  std::string name;
  int port = 0;
  ResolvedHost result;
  // Holds the module that contains LookUp loaded while the thread runs.
  HMODULE module = nullptr;
  LONG owners = 2;
};

void Release(Lookup* lookup) {
  if (::InterlockedDecrement(&lookup->owners) == 0) delete lookup;
}

// The thread's body. The resolver has no time-out of its own, so the
// caller waits for the thread only as long as it has. The thread keeps a
// reference to the module that holds this code and drops it only as it
// ends, so unloading the library while a lookup runs cannot pull the code
// from under it.
DWORD WINAPI LookUp(void* parameter) {
  auto* lookup = static_cast<Lookup*>(parameter);
  const HMODULE module = lookup->module;
  WSADATA data{};
  if (::WSAStartup(MAKEWORD(2, 2), &data) == 0) {
    const addrinfo hints = StreamHints(0);
    addrinfo* found = nullptr;
    if (::getaddrinfo(lookup->name.c_str(), nullptr, &hints, &found) == 0) {
      try {
        Collect(found, lookup->port, lookup->result);
      } catch (...) {
        lookup->result = {};
      }
      ::freeaddrinfo(found);
    }
    ::WSACleanup();
  }
  Release(lookup);
  ::FreeLibraryAndExitThread(module, 0);
}

ResolvedHost ResolveName(const std::string& name, int port, Deadline deadline) {
  auto* lookup = new Lookup{name, port, {}, nullptr, 2};
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&LookUp),
                            &lookup->module)) {
    delete lookup;
    return {};
  }
  const HANDLE thread = ::CreateThread(nullptr, 0, LookUp, lookup, 0, nullptr);
  if (thread == nullptr) {
    ::FreeLibrary(lookup->module);
    delete lookup;
    return {};
  }
  const DWORD waited = ::WaitForSingleObject(
      thread, static_cast<DWORD>(MillisecondsLeft(deadline)));
  ::CloseHandle(thread);
  ResolvedHost resolved{Resolution::kTimedOut, {}};
  // The thread has ended, and with it every write into the lookup.
  if (waited == WAIT_OBJECT_0) resolved = std::move(lookup->result);
  Release(lookup);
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
  if (::getaddrinfo(bare.c_str(), nullptr, &numeric, &found) == 0) {
    // Freed on every way out, a failed allocation while collecting too.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(
        found, ::freeaddrinfo);
    ResolvedHost resolved;
    Collect(found, port, resolved);
    return resolved;
  }
  if (!MayBeDnsName(host)) return {};
  return ResolveName(host, port, deadline);
}

SocketLibrary::SocketLibrary() noexcept {
  WSADATA data{};
  started_ = ::WSAStartup(kConversationSocketsVersion, &data) == 0;
}

SocketLibrary::~SocketLibrary() {
  if (started_) ::WSACleanup();
}

TcpSocket TcpSocket::OpenStream() noexcept {
  const SOCKET opened = ::socket(AF_INET, SOCK_STREAM, 0);
  return TcpSocket(opened == INVALID_SOCKET
                       ? kInvalidSocket
                       : static_cast<SocketHandle>(opened));
}

TcpSocket TcpSocket::OpenStream(const SocketAddress& peer) noexcept {
  const SOCKET opened =
      ::socket(peer.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  return TcpSocket(opened == INVALID_SOCKET
                       ? kInvalidSocket
                       : static_cast<SocketHandle>(opened));
}

void TcpSocket::Close() noexcept {
  if (handle_ != kInvalidSocket) {
    ::closesocket(ToSocket(handle_));
    handle_ = kInvalidSocket;
  }
}

Ipv4Address ParseIpv4Address(const char* dotted) noexcept {
  if (dotted == nullptr) return kNoIpv4Address;
  return ::inet_addr(dotted);  // INADDR_NONE is kNoIpv4Address
}

int SetReceiveAndSendTimeouts(SocketHandle socket, int milliseconds) noexcept {
  if (milliseconds < 0) return -1;
  const DWORD timeout = static_cast<DWORD>(milliseconds);
  const auto* value = reinterpret_cast<const char*>(&timeout);
  ::setsockopt(ToSocket(socket), SOL_SOCKET, SO_RCVTIMEO, value,
               sizeof timeout);
  return ::setsockopt(ToSocket(socket), SOL_SOCKET, SO_SNDTIMEO, value,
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
  const SOCKET handle = ToSocket(socket.handle());
  if (!SetBlocking(handle, false)) return false;
  sockaddr_storage address{};
  std::memcpy(&address, peer.bytes.data(), peer.length);
  // A non-blocking connect normally reports WSAEWOULDBLOCK, and the wait
  // tells how it ended; any other error ends it at once.
  const bool started =
      ::connect(handle, reinterpret_cast<const sockaddr*>(&address),
                static_cast<int>(peer.length)) == 0 ||
      ::WSAGetLastError() == WSAEWOULDBLOCK;
  const bool connected =
      started &&
      AwaitConnected(handle, waitMilliseconds > 0 ? waitMilliseconds : 0);
  return SetBlocking(handle, true) && connected;
}

int SendSome(SocketHandle socket,
             std::span<const std::uint8_t> bytes) noexcept {
  const int sent =
      ::send(ToSocket(socket), reinterpret_cast<const char*>(bytes.data()),
             CallLength(bytes.size()), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into) noexcept {
  const int received =
      ::recv(ToSocket(socket), reinterpret_cast<char*>(into.data()),
             CallLength(into.size()), 0);
  return received == SOCKET_ERROR ? -1 : received;
}

namespace {

// Waits until the socket is readable (or the peer closed), or writable,
// at most until the deadline; a deadline already passed still looks once.
bool AwaitIo(SOCKET socket, bool forWriting, Deadline deadline) {
  fd_set watched;
  FD_ZERO(&watched);
  FD_SET(socket, &watched);
  const int left = MillisecondsLeft(deadline);
  timeval wait{};
  wait.tv_sec = left / 1000;
  wait.tv_usec = (left % 1000) * 1000;
  fd_set* readable = forWriting ? nullptr : &watched;
  fd_set* writable = forWriting ? &watched : nullptr;
  return ::select(0, readable, writable, nullptr, &wait) > 0 &&
         FD_ISSET(socket, &watched);
}

}  // namespace

// The socket stays blocking; once select has found room, the send
// time-out, set to what the step has left, bounds a send that still finds
// the buffer full.
int SendSomeBy(SocketHandle socket, std::span<const std::uint8_t> bytes,
               Deadline deadline) noexcept {
  const SOCKET handle = ToSocket(socket);
  if (!AwaitIo(handle, true, deadline)) return -1;
  const DWORD timeout = static_cast<DWORD>(
      MillisecondsLeft(deadline) > 0 ? MillisecondsLeft(deadline) : 1);
  ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO,
               reinterpret_cast<const char*>(&timeout), sizeof timeout);
  return SendSome(socket, bytes);
}

int ReceiveSomeBy(SocketHandle socket, std::span<std::uint8_t> into,
                  Deadline deadline) noexcept {
  if (!AwaitIo(ToSocket(socket), false, deadline)) return -1;
  return ReceiveSome(socket, into);
}

}  // namespace qorcat::platform
