/*
 * Prints result texts and byte dumps for the operator, relying on the framing library for the
 * result wording, the hex digits and which byte positions hold card data to be masked.
 */
#include "output.h"

#include <cstdio>
#include <string>
#include <vector>

#include "framing/card_masking.h"
#include "framing/hex_text.h"
#include "framing/message_annotation.h"
#include "framing/result_text.h"

namespace qorcat::cli {

std::string ResultMeaning(int result) {
  return std::string(framing::ResultText(result));
}

void PrintHex(std::string_view label, std::span<const std::uint8_t> bytes) {
  std::printf("%.*s (%zu bytes):", static_cast<int>(label.size()), label.data(),
              bytes.size());
  // One flag per byte, indexed in step with bytes; a flagged byte prints "**" in place of its two
  // hex digits.
  const std::vector<bool> hidden = framing::CardDataPositions(
      {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  std::string line;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    line.push_back(' ');
    if (hidden[at]) {
      line.append("**");
    } else {
      framing::AppendHex(line, bytes[at]);
    }
  }
  std::printf("%s\n", line.c_str());
}

void PrintText(std::string_view text) {
  std::fputs(framing::ShownText(text).c_str(), stdout);
}

}  // namespace qorcat::cli
