// An OpenSSL BIO that moves TLS records through the platform's socket
// calls. Unlike OpenSSL's own socket BIO it never raises SIGPIPE when the
// peer has gone (sends use MSG_NOSIGNAL), so neither the library nor the
// host program has to change the process's signal disposition, and a
// receive time-out is a plain failure, never "try again".
#pragma once

#include <openssl/bio.h>

#include "platform/socket.h"

namespace qorcat::transport {

class SocketBioMethod {
 public:
  SocketBioMethod();
  ~SocketBioMethod();
  SocketBioMethod(const SocketBioMethod&) = delete;
  SocketBioMethod& operator=(const SocketBioMethod&) = delete;

  // A new BIO over the socket, or null when OpenSSL could not make one. The
  // BIO does not own the socket; it must be freed before this method object.
  BIO* NewBio(platform::SocketHandle socket) const;

 private:
  BIO_METHOD* method_;
};

}  // namespace qorcat::transport
