/*
 * Turns text and bytes into one-line display strings. ShownText and Quoted ask CardDataPositions
 * which characters are card data and pass those flags to AppendShown. AppendShown masks the
 * flagged characters and escapes the rest through AppendEscaped. Escaped skips masking, and
 * SpacedHex renders raw bytes.
 */
#include "framing/shown_text.h"

#include "framing/card_masking.h"
#include "framing/hex_text.h"

namespace qorcat::framing {
namespace {

// Printable ASCII as it is, anything else as \xHH.
void AppendEscaped(std::string& shown, char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  // 0x20 to 0x7E, space through tilde, are kept as they are. Tab, newline, DEL and every byte from
  // 0x80 up are escaped, so one UTF-8 character becomes several \xHH groups.
  if (byte >= 0x20 && byte < 0x7F) {
    shown.push_back(c);
  } else {
    shown.push_back('\\');
    shown.push_back('x');
    AppendHex(shown, byte);
  }
}

}  // namespace

void AppendShown(std::string& shown, std::string_view text,
                 const std::vector<bool>& hidden) {
  // Reserves one output character per input character; each escaped byte takes four, so the string
  // may still grow.
  shown.reserve(shown.size() + text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // hidden must hold at least text.size() flags, one for each character.
    if (hidden[at]) {
      shown.push_back(kMaskCharacter);
    } else {
      AppendEscaped(shown, text[at]);
    }
  }
}

std::string ShownText(std::string_view text) {
  std::string shown;
  AppendShown(shown, text, CardDataPositions(text));
  return shown;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  AppendShown(quoted, text, CardDataPositions(text));
  quoted.push_back('"');
  return quoted;
}

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) AppendEscaped(shown, c);
  return shown;
}

std::string SpacedHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    // A space goes before every pair but the first, so two bytes give five characters, as in "02
    // 05".
    if (!text.empty()) text.push_back(' ');
    AppendHex(text, byte);
  }
  return text;
}

}  // namespace qorcat::framing
