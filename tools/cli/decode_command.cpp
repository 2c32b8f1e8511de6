// qorcat decode: the annotated view of host messages kept in a file, with
// the account masked as the host simulator shows it.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "framing/message_annotation.h"

namespace qorcat::cli {
namespace {

constexpr char kUsage[] =
    "usage: qorcat decode FILE\n"
    "  annotates the host messages in FILE: raw bytes, or hex text (pairs of\n"
    "  hex digits, with spaces, line breaks and an optional 0x before each)\n";

// Larger files are refused: the longest message is 9999 bytes, and a hex
// text of a conversation is a few times that.
constexpr std::size_t kLargestFile = 1 << 20;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hex text, or nothing when the file is not one.
std::optional<std::vector<std::uint8_t>> FromHexText(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (high >= 0) return std::nullopt;
      continue;
    }
    if (high < 0 && c == '0' && i + 1 < text.size() &&
        (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

int RunDecodeCommand(std::span<char* const> args) {
  if (args.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream file(args[0], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "qorcat decode: cannot open %s\n", args[0]);
    return 1;
  }
  std::string content;
  std::vector<char> chunk(4096);
  while (file.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
         file.gcount() > 0) {
    content.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (content.size() > kLargestFile) {
      std::fprintf(stderr, "qorcat decode: %s is larger than %zu bytes\n",
                   args[0], kLargestFile);
      return 1;
    }
  }
  if (content.empty()) {
    std::fprintf(stderr, "qorcat decode: %s is empty\n", args[0]);
    return 1;
  }
  auto bytes = FromHexText(content);
  if (bytes) {
    std::printf("%s: hex text of %zu bytes\n", args[0], bytes->size());
  } else {
    bytes.emplace(content.begin(), content.end());
    std::printf("%s: %zu bytes\n", args[0], bytes->size());
  }
  for (const std::string& line : framing::AnnotateStream(*bytes)) {
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

}  // namespace qorcat::cli
