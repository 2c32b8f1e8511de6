// TCP sockets for the host conversations: the only place that calls the
// operating system's socket interface. Nothing in this header names an OS
// type, so the transport above compiles unchanged on every platform.
#pragma once

#include <cstdint>
#include <span>

#include "platform/deadline.h"

namespace qorcat::platform {

// An OS socket as an integer: a file descriptor on POSIX, a SOCKET value on
// Windows. kInvalidSocket stands for "no socket" on both.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// IPv4 address in network byte order, as the socket interface takes it.
using Ipv4Address = std::uint32_t;
// What an unparsable address text turns into (255.255.255.255), which no
// TCP connection can reach.
inline constexpr Ipv4Address kNoIpv4Address = 0xFFFFFFFFu;

// Starts the socket library for one conversation and cleans it up when the
// conversation ends. Start-up and clean-up are paired per conversation so
// that they never undo a start-up done elsewhere in the process. Both are
// no-ops on POSIX; the guard keeps their place in the flow.
class SocketLibrary {
 public:
  SocketLibrary() noexcept;
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

 private:
  bool started_ = false;
};

// Owns one socket and closes it on destruction.
class TcpSocket {
 public:
  TcpSocket() noexcept = default;
  // Takes ownership of a socket obtained elsewhere (e.g. from accept).
  explicit TcpSocket(SocketHandle adopted) noexcept : handle_(adopted) {}
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A new IPv4 stream socket (default protocol). Invalid when the system
  // refuses one; every later operation on it then fails.
  static TcpSocket OpenStream() noexcept;

  SocketHandle handle() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kInvalidSocket; }
  void Close() noexcept;

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// Converts dotted IPv4 text the way inet_addr does (including its short and
// octal/hex forms); no name resolution. Text that is not an address gives
// kNoIpv4Address.
Ipv4Address ParseIpv4Address(const char* dotted) noexcept;

// Sets the socket's receive time-out and then its send time-out to the
// given number of milliseconds. Returns the result of the second setting:
// 0 on success, -1 on failure. A negative value cannot be a time-out and
// fails.
int SetReceiveAndSendTimeouts(SocketHandle socket, int milliseconds) noexcept;

// Connects to address:port (port in host byte order). The connect runs
// non-blocking and is given at most waitMilliseconds to complete; the
// socket is blocking again afterwards. False when the connection was
// refused, failed or did not complete in time.
bool ConnectWithin(const TcpSocket& socket, Ipv4Address address, int port,
                   int waitMilliseconds) noexcept;

// One send call: returns the number of bytes taken (possibly fewer than
// given) or -1. A peer that has gone away gives -1, never a SIGPIPE.
int SendSome(SocketHandle socket, std::span<const std::uint8_t> bytes) noexcept;

// One receive call: returns the number of bytes received, 0 when the peer
// closed its side, -1 on failure or when the receive time-out ran out.
int ReceiveSome(SocketHandle socket, std::span<std::uint8_t> into) noexcept;

// Waits until the socket can take bytes, at most until the deadline, then
// makes one send call that does not wait for room: the number of bytes
// taken (possibly fewer than given) or -1, also when the deadline passed
// first. A deadline already passed still takes what fits at once. Never a
// SIGPIPE.
int SendSomeBy(SocketHandle socket, std::span<const std::uint8_t> bytes,
               Deadline deadline) noexcept;

// Waits until the socket has bytes (or the peer closed), at most until the
// deadline, then makes one receive call: the number of bytes received, 0
// when the peer closed its side, -1 on failure or when the deadline passed
// first. A deadline already passed still takes what has arrived.
int ReceiveSomeBy(SocketHandle socket, std::span<std::uint8_t> into,
                  Deadline deadline) noexcept;

}  // namespace qorcat::platform
