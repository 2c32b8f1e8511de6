// Host messages kept in files, as qorcat decode and qorcat approve --request
// read them: hex text or raw bytes, told apart the same way for both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorcat::tools {

// The longest file read: the longest message is 9999 bytes, and a hex text
// of a whole conversation is a few times that.
inline constexpr std::size_t kLargestMessageFile = 1 << 20;

struct MessageFile {
  std::vector<std::uint8_t> bytes;
  bool hexText = false;  // the file held hex text, now decoded
};

// The bytes of a hex text (pairs of hex digits; spaces, line breaks and
// "0x" allowed between pairs), or nothing when text is not one. An empty
// text is not hex text.
std::optional<std::vector<std::uint8_t>> FromHexText(std::string_view text);

// Reads path: hex text when the whole file is one, raw bytes otherwise
// (an empty file gives no bytes). On failure returns nothing and sets
// error to the rule broken (cannot be read, larger than
// kLargestMessageFile).
std::optional<MessageFile> ReadMessageFile(const std::string& path,
                                           std::string& error);

}  // namespace qorcat::tools
