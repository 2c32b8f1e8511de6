// The TLS client session of a host conversation. Each platform provides one
// implementation of this class in its own files (OpenSSL on POSIX, Schannel
// on Windows), so the conversation code above it never names a TLS library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/socket.h"
#include "transport/exchange_steps.h"
#include "transport/tls_version.h"

namespace qorcat::transport {

class TlsSession {
 public:
  TlsSession() noexcept;
  // Ends the session: sends the close notification if it can, then releases
  // the connection and the context, in this order, and leaves no error of
  // the session behind in the calling thread (OpenSSL's error queue). The
  // socket stays open.
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Creates the context and the connection over the connected socket and
  // runs the client handshake. Its outcome is not reported: a handshake
  // that failed (including a host certificate that did not verify) makes
  // every later Read and Write fail. hostAddress is the dotted address the
  // socket is connected to; caFile and minimum as in ExchangeSettings.
  void Start(platform::SocketHandle socket, const char* hostAddress,
             const std::string& caFile, TlsVersion minimum);

  // One read of at most into.size() bytes: the number of bytes read, or 0
  // or less when nothing could be read.
  int Read(std::span<std::uint8_t> into);

  // One write of all the bytes: the number written, or 0 or less.
  int Write(std::span<const std::uint8_t> bytes);

  // The protocol version and cipher the handshake settled on, for the
  // trace; both empty when no handshake completed.
  void DescribeProtocol(TlsName& protocol, TlsName& cipher) const;

  // Why the host's certificate chain was refused, in a few words
  // ("expired", "not yet valid", "unknown issuer", "name", "usage", "weak
  // key", "weak signature", "refused"); empty when it was not.
  void DescribeChainRefusal(TlsName& reason) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qorcat::transport
