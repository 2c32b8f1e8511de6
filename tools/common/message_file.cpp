/*
 * Decodes host-message files. FromHexText turns hex text into bytes. ReadMessageFile reads a file
 * and keeps those decoded bytes only when the whole file is hex text, else the raw bytes.
 */
#include "common/message_file.h"

#include <cctype>

#include "common/command_line.h"
#include "framing/hex_text.h"

namespace qorcat::tools {

std::optional<std::vector<std::uint8_t>> FromHexText(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // high holds the first digit of a pair and is -1 between pairs; whitespace inside a pair refuses
  // the whole text.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (high >= 0) return std::nullopt;
      continue;
    }
    // "0x" is skipped only at the start of a pair: "0x1f 0x20" gives 1F 20, while "10x2" fails at
    // the 'x'.
    if (high < 0 && c == '0' && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    const int digit = framing::HexDigitValue(c, framing::HexCase::kAny);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // An odd number of digits, or no bytes at all, means the text is not hex text.
  if (high >= 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<MessageFile> ReadMessageFile(const std::string& path,
                                           std::string& error) {
  std::vector<std::uint8_t> content;
  error = ReadWholeFile(path, kLargestMessageFile, content);
  if (!error.empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(content.data()),
                              content.size());
  // An empty file fails hex decoding and comes back as raw content with no bytes.
  if (auto decoded = FromHexText(text)) {
    return MessageFile{std::move(*decoded), true};
  }
  return MessageFile{std::move(content), false};
}

}  // namespace qorcat::tools
