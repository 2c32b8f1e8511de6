#include "settings/key_pin.h"

namespace qorcat::settings {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 32 bytes are ten groups of three and two bytes more: 43 characters and
// one '=' of padding.
constexpr std::size_t kPinTextSize = 44;

int SextetOf(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlphabet[i] == c) return i;
  }
  return -1;
}

}  // namespace

std::optional<KeyPin> ParseKeyPin(std::string_view text) {
  if (!text.starts_with(kKeyPinPrefix)) return std::nullopt;
  text.remove_prefix(kKeyPinPrefix.size());
  if (text.size() != kPinTextSize || text.back() != '=') return std::nullopt;
  KeyPin pin{};
  std::size_t filled = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char c : text.substr(0, kPinTextSize - 1)) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      pin[filled++] = static_cast<std::uint8_t>(bits >> bitCount);
      bits &= (1u << bitCount) - 1;
    }
  }
  // The last character's two spare bits must be zero, as an encoder
  // writes them: any other text would name the same pin twice.
  if (filled != pin.size() || bits != 0) return std::nullopt;
  return pin;
}

std::string KeyPinText(const KeyPin& pin) {
  std::string text(kKeyPinPrefix);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const std::uint8_t byte : pin) {
    bits = (bits << 8) | byte;
    bitCount += 8;
    while (bitCount >= 6) {
      bitCount -= 6;
      text.push_back(kAlphabet[(bits >> bitCount) & 63]);
    }
  }
  text.push_back(kAlphabet[(bits << (6 - bitCount)) & 63]);
  text.push_back('=');
  return text;
}

}  // namespace qorcat::settings
