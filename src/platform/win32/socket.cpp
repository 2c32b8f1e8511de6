// Windows Sockets implementation of the socket layer.
#include "platform/socket.h"

#include <winsock2.h>

#include <cstddef>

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

}  // namespace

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
  if (!socket.valid()) return false;
  const SOCKET handle = ToSocket(socket.handle());
  if (!SetBlocking(handle, false)) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = ::htons(static_cast<u_short>(port));
  peer.sin_addr.s_addr = address;
  // A non-blocking connect normally reports WSAEWOULDBLOCK, and the wait
  // tells how it ended; any other error ends it at once.
  const bool started =
      ::connect(handle, reinterpret_cast<const sockaddr*>(&peer),
                sizeof peer) == 0 ||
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
