/*
 * Picks the text a host certificate must match: the server name if set, else the host text, then
 * classes it as an address or a DNS name.
 */
#include "transport/server_name.h"

#include <algorithm>

#include "platform/address_text.h"

namespace qorcat::transport {

bool IsAddressLiteral(std::string_view text) noexcept {
  if (text.find(':') != std::string_view::npos) return true;
  // Empty text also passes here, because all_of over no characters is true.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

ExpectedName ExpectedServerName(const std::string& serverName,
                                const char* hostAddress) {
  ExpectedName expected;
  if (!serverName.empty()) {
    expected.text = serverName;
  } else if (hostAddress != nullptr) {
    expected.text = hostAddress;
  }
  expected.isAddress = IsAddressLiteral(expected.text);
  // "[::1]" is checked as the address ::1.
  if (expected.isAddress) {
    expected.text = std::string(platform::WithoutBrackets(expected.text));
  }
  return expected;
}

}  // namespace qorcat::transport
