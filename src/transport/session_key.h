// What decides whether a TLS session may be resumed with a host: a session
// is offered again only to the same host and port under the same trust
// settings, so that resuming never skips a check a full handshake would
// make now.
#pragma once

#include <string>
#include <vector>

#include "transport/exchange_settings.h"
#include "transport/tls_version.h"

namespace qorcat::transport {

struct SessionKey {
  std::string hostAddress;
  int port = 0;
  std::string caFile;
  TlsVersion minimum = TlsVersion::kTls10;
  std::string serverName;
  std::vector<SpkiPin> pins;

  // One text that differs whenever any part differs: each part is
  // preceded by its length, so no two keys run together into the same text.
  std::string Text() const {
    std::string text;
    Append(text, hostAddress);
    Append(text, std::to_string(port));
    Append(text, caFile);
    Append(text, std::to_string(static_cast<int>(minimum)));
    Append(text, serverName);
    for (const SpkiPin& pin : pins) {
      Append(text, std::string(pin.begin(), pin.end()));
    }
    return text;
  }

 private:
  static void Append(std::string& text, const std::string& part) {
    text += std::to_string(part.size());
    text += ':';
    text += part;
  }
};

}  // namespace qorcat::transport
