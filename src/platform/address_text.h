// Address and host text handled the same way on every platform: the text
// of a raw IPv4 or IPv6 address, and which host texts may go to a name
// resolver at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qorcat::platform {

// "127.0.0.1" for 4 bytes, the shortest IPv6 form ("::1", "2001:db8::7")
// for 16 bytes; empty for any other size.
std::string AddressText(std::span<const std::uint8_t> raw);

// The host text without the brackets of a bracketed IPv6 address
// ("[::1]" -> "::1"); any other text unchanged.
std::string_view WithoutBrackets(std::string_view host);

// Whether host, which is not an address, may still be a DNS name worth
// asking the resolver about. Not: empty text, bracketed text, text with a
// colon (a malformed IPv6 address), and text whose last label is all
// digits ("1.2.3.4.5", "300.1.1.1"): no DNS name ends that way.
bool MayBeDnsName(std::string_view host);

}  // namespace qorcat::platform
