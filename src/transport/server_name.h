// The name a host's certificate is expected to carry, and whether it goes
// out as SNI: the configured server name when there is one, otherwise the
// host text the conversation connects to.
#pragma once

#include <string>
#include <string_view>

namespace qorcat::transport {

struct ExpectedName {
  std::string text;
  // An IPv4 or IPv6 address: checked as an address in the certificate and
  // never sent as SNI. False: a DNS name, sent as SNI and checked as one.
  bool isAddress = true;
};

// serverName when not empty, otherwise hostAddress (null counts as empty,
// an address that names nothing).
ExpectedName ExpectedServerName(const std::string& serverName,
                                const char* hostAddress);

// True for text written as an address rather than a name: anything with a
// colon (IPv6), or digits and dots only (IPv4); a DNS name has neither.
// Empty text counts as an address, so that it is never sent as a name.
bool IsAddressLiteral(std::string_view text) noexcept;

}  // namespace qorcat::transport
