// TCP sockets for the host conversations: the only place that calls the
// operating system's socket interface. Nothing in this header names an OS
// type, so the transport above compiles unchanged on every platform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Room for the largest socket address an address below can hold (an IPv6
// one: family, port, flow information, address, scope).
inline constexpr std::size_t kSocketAddressSize = 28;

// An IPv4 or IPv6 socket address (address and port) as the operating
// system takes it, in storage of a fixed size.
struct SocketAddress {
  std::array<std::uint8_t, kSocketAddressSize> bytes{};
  // How many of bytes the address uses; 0: no address.
  std::size_t length = 0;
  bool ipv6 = false;

  // The address without the port: "127.0.0.1", "::1"; empty for none.
  std::string Text() const;
};

// How a host's resolution ended.
enum class Resolution {
  kResolved,    // at least one address
  kNoSuchName,  // no address: not an address and not a name that resolved
  kTimedOut,    // the deadline passed before the resolver answered
};

// The most addresses kept of one host; the resolver's further ones are
// left out.
inline constexpr std::size_t kMostResolvedAddresses = 16;

struct ResolvedHost {
  Resolution outcome = Resolution::kNoSuchName;
  // In the order the resolver gave them, at most kMostResolvedAddresses;
  // empty unless resolved.
  std::vector<SocketAddress> addresses;
};

// The socket addresses of host at port (host byte order). An IPv4 address
// ("127.0.0.2", also inet_aton's short forms) or IPv6 address ("::1", also
// "[::1]") is taken as it is, without asking any resolver. Anything else
// that can be a DNS name goes to the system resolver, which is given until
// the deadline to answer; a deadline already passed still takes an answer
// that is ready at once. On Windows, call while a SocketLibrary lives.
ResolvedHost ResolveHost(const std::string& host, int port, Deadline deadline);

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
  // A new stream socket of the address's family (IPv4 or IPv6).
  static TcpSocket OpenStream(const SocketAddress& peer) noexcept;

  SocketHandle handle() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != kInvalidSocket; }
  void Close() noexcept;

 private:
  SocketHandle handle_ = kInvalidSocket;
};

// Converts dotted IPv4 text the way inet_addr does (including its short and
// octal/hex forms); no name resolution (ResolveHost resolves names). Text that
// is not an address gives kNoIpv4Address.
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
// The same for an IPv4 or IPv6 socket address (the socket must be of its
// family).
bool ConnectWithin(const TcpSocket& socket, const SocketAddress& peer,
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
