// What decides whether a TLS session may be resumed with a host: a session
// is offered again only to the same host and port under the same trust
// settings, so that resuming never skips a check a full handshake would
// make now.
#pragma once

#include <string>

#include "transport/tls_version.h"

namespace qorcat::transport {

struct SessionKey {
  std::string hostAddress;
  int port = 0;
  std::string caFile;
  TlsVersion minimum = TlsVersion::kTls10;

  // One text that differs whenever any part differs.
  std::string Text() const {
    return hostAddress + '\n' + std::to_string(port) + '\n' + caFile + '\n' +
           std::to_string(static_cast<int>(minimum));
  }
};

}  // namespace qorcat::transport
