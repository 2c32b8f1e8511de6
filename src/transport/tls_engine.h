// The TLS client session of a host conversation. Each platform provides one
// implementation of this class in its own files (OpenSSL on POSIX, Schannel
// on Windows), so the conversation code above it never names a TLS library.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/deadline.h"
#include "platform/socket.h"
#include "transport/exchange_settings.h"
#include "transport/exchange_steps.h"
#include "transport/session_key.h"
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
  // runs the client handshake, which must be over by handshakeEnds. Its
  // outcome is not reported: a handshake that failed or ran out of time
  // (including a host certificate that did not verify, or a host key that
  // matched no pin) makes every later Read and Write fail, so nothing is
  // ever written to such a host. hostAddress is the host text the socket is
  // connected to; the CA file, server name, pins and oldest version are
  // the settings'. With `reuse`, a session kept for that key is offered to
  // the host (see ResumptionFailed); null starts afresh. Start may be
  // called again, over a fresh connection.
  void Start(platform::SocketHandle socket, const char* hostAddress,
             const ExchangeSettings& settings, platform::Deadline handshakeEnds,
             const SessionKey* reuse = nullptr);

  // The handshake resumed a kept session.
  bool Resumed() const;
  // A kept session was offered and the handshake failed: the session has
  // been forgotten, and a fresh connection may try a full handshake.
  bool ResumptionFailed() const;
  // The conversation completed: the session is kept for the next one with
  // the same key (when Start was given one). A session of a conversation
  // that did not complete is never kept.
  void KeepForReuse();

  // One read of at most into.size() bytes, waiting for them at most until
  // the deadline: the number of bytes read (what one record holds, or
  // less), 0 when the host closed the session, or -1 when nothing could be
  // read. A deadline already passed still takes what has arrived. Running
  // out of time leaves the session usable (a record half received is kept
  // for the next Read); any other failure breaks it.
  int Read(std::span<std::uint8_t> into, platform::Deadline deadline);

  // Writes all the bytes, at most until the deadline: their number, or -1
  // (and the session is broken).
  int Write(std::span<const std::uint8_t> bytes, platform::Deadline deadline);

  // Gives the session up (a step ran out of time, or the host broke it):
  // nothing more is read or written, not even the close notification.
  void Abandon() noexcept;

  // The protocol version and cipher the handshake settled on, for the
  // trace; both empty when no handshake completed.
  void DescribeProtocol(TlsName& protocol, TlsName& cipher) const;

  // Why the host's certificate chain was refused, in a few words
  // ("expired", "not yet valid", "unknown issuer", "name", "usage", "weak
  // key", "weak signature", "pin", "refused"); empty when it was not.
  void DescribeChainRefusal(TlsName& reason) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qorcat::transport
