// An OpenSSL BIO that moves TLS records through the platform's socket
// calls. Unlike OpenSSL's own socket BIO it never raises SIGPIPE when the
// peer has gone (sends use MSG_NOSIGNAL), so neither the library nor the
// host program has to change the process's signal disposition. Over a
// BoundedSocket every receive and send waits only until the socket's
// current deadline; one that runs out is "try again" to OpenSSL, so the
// session keeps the part of a record it already has and a later call
// with a new deadline goes on from there. Over a bare socket a receive
// time-out is a plain failure.
#pragma once

#include <openssl/bio.h>

#include "platform/deadline.h"
#include "platform/socket.h"

namespace qorcat::transport {

// A socket whose waits end at `deadline`, which its owner moves on before
// each step of the conversation.
struct BoundedSocket {
  platform::SocketHandle socket = platform::kInvalidSocket;
  platform::Deadline deadline{};
};

class SocketBioMethod {
 public:
  SocketBioMethod();
  ~SocketBioMethod();
  SocketBioMethod(const SocketBioMethod&) = delete;
  SocketBioMethod& operator=(const SocketBioMethod&) = delete;

  // A new BIO over the socket, or null when OpenSSL could not make one. The
  // BIO does not own the socket; it must be freed before this method object.
  // Its waits are the socket's own time-outs.
  BIO* NewBio(platform::SocketHandle socket) const;
  // The same over a socket with a deadline, which must outlive the BIO.
  BIO* NewBio(const BoundedSocket& bounded) const;

 private:
  BIO_METHOD* method_;
};

}  // namespace qorcat::transport
