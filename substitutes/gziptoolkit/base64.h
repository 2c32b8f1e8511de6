// Base64 text (standard alphabet, "=" padding) as it arrives in a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace gztk {

// The decoded bytes, or nothing when text is not base64: line breaks (CR,
// LF) are skipped; everything else must be alphabet characters in groups
// of four, with at most two "=" closing the last group. Empty text is not
// base64.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

// True when the first group of four base64 characters of text (line
// breaks skipped) decodes to bytes starting with first and second. A cheap
// look before DecodeBase64, which still decides whether text is base64.
bool Base64StartsWith(std::string_view text, std::uint8_t first,
                      std::uint8_t second);

}  // namespace gztk
