/*
 * Formats raw addresses in their usual text. Four bytes become dotted decimal. Sixteen bytes
 * become eight hex groups with leading zeros dropped and the longest run of zero groups written as
 * "::". The file also strips IPv6 brackets and screens host texts before they are sent to name
 * lookup.
 */
#include "platform/address_text.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace qorcat::platform {
namespace {

constexpr std::size_t kIpv4Size = 4;
constexpr std::size_t kIpv6Size = 16;
constexpr std::size_t kIpv6Groups = 8;

std::string Ipv4Text(std::span<const std::uint8_t> raw) {
  std::string text;
  for (std::size_t i = 0; i < kIpv4Size; ++i) {
    if (i > 0) text.push_back('.');
    // The uint8_t promotes to int, so each byte prints as a number from 0 to 255, not as a
    // character.
    text.append(std::to_string(raw[i]));
  }
  return text;
}

void AppendHexGroup(std::string& text, unsigned group) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    const unsigned digit = (group >> shift) & 0xFu;
    // Leading zero digits are skipped, but shift 0 always prints, so group 0 is "0" and 0x0db8 is
    // "db8".
    if (digit != 0 || started || shift == 0) {
      text.push_back(kDigits[digit]);
      started = true;
    }
  }
}

// The longest run of at least two zero groups (the first of equal runs),
// which "::" stands for; length 0 when there is none.
std::pair<std::size_t, std::size_t> LongestZeroRun(
    const std::array<unsigned, kIpv6Groups>& groups) {
  std::size_t bestStart = 0;
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < kIpv6Groups;) {
    std::size_t end = i;
    while (end < kIpv6Groups && groups[end] == 0) ++end;
    // The strict comparison keeps the first of two equal runs.
    if (end - i > bestLength) {
      bestStart = i;
      bestLength = end - i;
    }
    // A nonzero group leaves end at i, so the loop steps by one; otherwise it jumps past the zero
    // run.
    i = end == i ? i + 1 : end;
  }
  return {bestStart, bestLength >= 2 ? bestLength : 0};
}

std::string Ipv6Text(std::span<const std::uint8_t> raw) {
  std::array<unsigned, kIpv6Groups> groups{};
  for (std::size_t i = 0; i < kIpv6Groups; ++i) {
    groups[i] = (static_cast<unsigned>(raw[2 * i]) << 8) | raw[2 * i + 1];
  }
  const auto [zeroStart, zeroLength] = LongestZeroRun(groups);
  std::string text;
  for (std::size_t i = 0; i < kIpv6Groups;) {
    // Example: groups 2001 db8 0 0 1 0 0 0 give a run at 5 of length 3, and the text
    // "2001:db8:0:0:1::".
    if (zeroLength > 0 && i == zeroStart) {
      text.append("::");
      i += zeroLength;
      continue;
    }
    // No colon is added after "::", which gives "::1" rather than ":::1".
    if (!text.empty() && text.back() != ':') text.push_back(':');
    AppendHexGroup(text, groups[i]);
    ++i;
  }
  return text;
}

}  // namespace

std::string AddressText(std::span<const std::uint8_t> raw) {
  if (raw.size() == kIpv4Size) return Ipv4Text(raw);
  if (raw.size() == kIpv6Size) return Ipv6Text(raw);
  return {};
}

std::string_view WithoutBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool MayBeDnsName(std::string_view host) {
  // Brackets or a colon mark an IPv6 literal, never a name.
  if (host.empty() || host.find_first_of("[]:") != std::string_view::npos) {
    return false;
  }
  std::string_view lastLabel = host;
  if (lastLabel.back() == '.') lastLabel.remove_suffix(1);  // "name." form
  // With no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole host is its own last
  // label. Example: "a.b." loses its final dot and ends in "b".
  lastLabel = lastLabel.substr(lastLabel.rfind('.') + 1);
  return !lastLabel.empty() &&
         !std::all_of(lastLabel.begin(), lastLabel.end(),
                      [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace qorcat::platform
