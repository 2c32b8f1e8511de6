#include "framing/message_annotation.h"

#include <algorithm>
#include <array>

#include "framing/bcd.h"
#include "framing/card_masking.h"
#include "framing/crc16.h"
#include "framing/data_field.h"
#include "framing/message_layout.h"
#include "framing/stream_marks.h"

namespace qorcat::framing {
namespace {

constexpr std::size_t kAccountField = 3;
constexpr std::size_t kAmountField = 5;
constexpr std::size_t kAmountDigits = 12;
// A reply carries this short code; a request its transaction code's first
// two characters.
constexpr std::string_view kReplyShortCode = "00";
// Unrecognised bytes are shown in hex up to this many at a time.
constexpr std::size_t kLongestHexRun = 256;

// Two upper-case hex digits, appended in place: the annotator runs over
// every byte of a stream, so it builds no string for a single byte.
void AppendHex(std::string& text, std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  text.push_back(kDigits[byte >> 4]);
  text.push_back(kDigits[byte & 0x0F]);
}

std::string Hex(std::uint8_t byte) {
  std::string text;
  AppendHex(text, byte);
  return text;
}

std::string HexOf(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text.push_back(' ');
    AppendHex(text, byte);
  }
  return text;
}

// Printable ASCII as it is, anything else as \xHH.
void AppendEscaped(std::string& shown, char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte >= 0x20 && byte < 0x7F) {
    shown.push_back(c);
  } else {
    shown.push_back('\\');
    shown.push_back('x');
    AppendHex(shown, byte);
  }
}

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) AppendEscaped(shown, c);
  return shown;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Appends text as it may be shown: card data masked (card_masking.h), the
// text masked whole before it is shown piece by piece, anything
// unprintable escaped.
void AppendShown(std::string& shown, std::string_view text,
                 const std::vector<bool>& hidden) {
  shown.reserve(shown.size() + text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (hidden[at]) {
      shown.push_back(kMaskCharacter);
    } else {
      AppendEscaped(shown, text[at]);
    }
  }
}

void AppendShown(std::string& shown, std::string_view text) {
  AppendShown(shown, text, CardDataPositions(text));
}

std::string_view TextAt(std::span<const std::uint8_t> bytes, std::size_t offset,
                        std::size_t size) {
  if (offset >= bytes.size()) return {};
  size = std::min(size, bytes.size() - offset);
  return {reinterpret_cast<const char*>(bytes.data() + offset), size};
}

// The text as AppendShown shows it, between double quotes.
void AppendQuoted(std::string& line, std::string_view text) {
  line.push_back('"');
  AppendShown(line, text);
  line.push_back('"');
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  AppendQuoted(quoted, text);
  return quoted;
}

std::string Padded(std::string label) {
  constexpr std::size_t kLabelWidth = 18;
  if (label.size() < kLabelWidth) label.resize(kLabelWidth, ' ');
  return label;
}

bool Overlaps(std::size_t offset, std::size_t size,
              std::span<const HiddenRange> hidden) {
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const HiddenRange& range) {
                       return offset < range.offset + range.size &&
                              range.offset < offset + size;
                     });
}

std::string HiddenText(std::size_t size) {
  return "(hidden, " + std::to_string(size) + " bytes)";
}

// The header piece at offset as it may be shown.
std::string ShownAt(std::span<const std::uint8_t> message, std::size_t offset,
                    std::size_t size, std::span<const HiddenRange> hidden) {
  const std::string_view text = TextAt(message, offset, size);
  if (Overlaps(offset, text.size(), hidden)) return HiddenText(text.size());
  return Quoted(text);
}

bool IsAmount(std::string_view field) {
  return field.size() == kAmountDigits &&
         std::all_of(field.begin(), field.end(), IsDigit);
}

// What of the data area is hidden, decided over the whole area before it is
// cut into fields (an account split across two fields is hidden in both),
// then by the layout: field 3 of a request or reversal is the card data,
// its field 5 the amount, shown as it is; a reply's field 3 is the host's
// text, masked like any other.
std::vector<bool> DataAreaMask(std::string_view area, bool reply) {
  if (reply) return CardDataPositions(area);
  // The FS between fields 3 and 4 read as a space: an account whose first
  // digits end field 3 and whose rest starts field 4 is one joined run.
  std::string joined(area);
  if (const auto field4 =
          FindFieldOfText(area, static_cast<int>(kAccountField) + 1)) {
    joined[static_cast<std::size_t>(field4->data() - area.data()) - 1] = ' ';
  }
  std::vector<bool> hidden = CardDataPositions(joined);
  std::size_t field = 0;
  for (std::size_t begin = area.find(static_cast<char>(kFs));
       begin != std::string_view::npos;) {
    ++field;
    const std::size_t end = area.find(static_cast<char>(kFs), begin + 1);
    const std::size_t size =
        (end == std::string_view::npos ? area.size() : end) - begin - 1;
    const std::string_view text = area.substr(begin + 1, size);
    if (field == kAccountField) {
      const std::vector<bool> account = AccountPositions(text);
      for (std::size_t at = 0; at < size; ++at) {
        if (account[at]) hidden[begin + 1 + at] = true;
      }
    } else if (field == kAmountField && IsAmount(text)) {
      std::fill_n(hidden.begin() + static_cast<std::ptrdiff_t>(begin + 1), size,
                  false);
    }
    begin = end;
  }
  return hidden;
}

void AnnotateDataArea(std::span<const std::uint8_t> message,
                      std::size_t etxOffset,
                      std::span<const HiddenRange> hidden,
                      std::vector<std::string>& lines) {
  const std::string_view area =
      TextAt(message, kDataAreaOffset, etxOffset - kDataAreaOffset);
  if (area.empty() || area.front() != static_cast<char>(kFs)) {
    lines.push_back(Padded("data area") + "does not start with FS (offset 44)");
  }
  if (const std::size_t zero = area.find('\0');
      zero != std::string_view::npos) {
    lines.push_back(Padded("zero byte") + "at offset " +
                    std::to_string(kDataAreaOffset + zero) +
                    ": the data area's text ends there for the library");
  }
  const bool reply =
      TextAt(message, kShortCodeOffset, kShortCodeSize) == kReplyShortCode;
  const std::vector<bool> masked = DataAreaMask(area, reply);
  std::size_t field = 0;
  std::size_t begin = area.find(static_cast<char>(kFs));
  while (begin != std::string_view::npos) {
    ++field;
    const std::size_t end = area.find(static_cast<char>(kFs), begin + 1);
    const std::string_view text = area.substr(
        begin + 1, end == std::string_view::npos ? end : end - begin - 1);
    std::string line = Padded("data field " + std::to_string(field)) + "(" +
                       std::to_string(text.size()) + " bytes) ";
    const std::size_t offset = kDataAreaOffset + begin + 1;
    if (Overlaps(offset, text.size(), hidden)) {
      line += HiddenText(text.size());
    } else {
      const std::vector<bool> fieldMask(
          masked.begin() + static_cast<std::ptrdiff_t>(begin + 1),
          masked.begin() +
              static_cast<std::ptrdiff_t>(begin + 1 + text.size()));
      line.push_back('"');
      AppendShown(line, text, fieldMask);
      line.push_back('"');
      if (field == kAccountField && !reply) line += " (account, masked)";
    }
    lines.push_back(std::move(line));
    begin = end;
  }
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string shown;
  AppendShown(shown, text);
  return shown;
}

std::vector<std::string> AnnotateMessage(std::span<const std::uint8_t> bytes,
                                         std::span<const HiddenRange> hidden) {
  std::vector<std::string> lines;
  lines.push_back("host message, " + std::to_string(bytes.size()) + " bytes");
  if (bytes.empty()) return lines;
  lines.push_back(Padded("STX") + Hex(bytes[0]) +
                  (bytes[0] == kStx ? "" : " (WRONG: not STX)"));
  const std::size_t shortest = kDataAreaOffset + 1 + 1 + kCrcSize;
  if (bytes.size() < shortest) {
    lines.push_back("too short for a host message (at least " +
                    std::to_string(shortest) + " bytes)");
    return lines;
  }

  const int declared = ReadBcdLength(bytes.subspan(kLengthOffset).first<2>());
  std::string lengthLine = Padded("length digits") +
                           HexOf(bytes.subspan(kLengthOffset, 2)) + " = " +
                           std::to_string(declared);
  std::size_t size = bytes.size();
  if (declared == static_cast<int>(bytes.size())) {
    lengthLine += " (right)";
  } else if (declared >= static_cast<int>(shortest) &&
             declared < static_cast<int>(bytes.size())) {
    size = static_cast<std::size_t>(declared);
    lengthLine += " (" + std::to_string(bytes.size() - size) +
                  " bytes follow the message)";
  } else {
    lengthLine +=
        " (WRONG: " + std::to_string(bytes.size()) + " bytes present)";
  }
  lines.push_back(std::move(lengthLine));
  const auto message = bytes.first(size);

  const auto shown = [&](std::size_t offset, std::size_t size) {
    return ShownAt(message, offset, size, hidden);
  };
  lines.push_back(Padded("terminal id") +
                  shown(kTerminalIdOffset, kTerminalIdSize));
  lines.push_back(Padded("indicator") + shown(kIndicatorOffset, 1));
  lines.push_back(Padded("offsets 12-27") + shown(12, 16));
  lines.push_back(Padded("serial") + shown(kSerialOffset, kSerialSize));
  lines.push_back(Padded("transaction code") +
                  shown(kTransactionCodeOffset, kTransactionCodeSize));
  lines.push_back(Padded("short code") +
                  shown(kShortCodeOffset, kShortCodeSize));
  const int second =
      ReadBcdLength(message.subspan(kSecondLengthOffset).first<2>());
  const int expectedSecond =
      static_cast<int>(size) - static_cast<int>(kSecondLengthDifference);
  lines.push_back(
      Padded("second length") + HexOf(message.subspan(kSecondLengthOffset, 2)) +
      " = " + std::to_string(second) +
      (second == expectedSecond
           ? " (right)"
           : " (length - 41 would be " + std::to_string(expectedSecond) + ")"));

  const std::size_t etxOffset = size - 1 - kCrcSize;
  AnnotateDataArea(message, etxOffset, hidden, lines);
  lines.push_back(Padded("ETX") + Hex(message[etxOffset]) + " at offset " +
                  std::to_string(etxOffset) +
                  (message[etxOffset] == kEtx ? "" : " (WRONG: not ETX)"));

  std::array<std::uint8_t, kCrcSize> expected{};
  StoreCrc(Crc16(message.first(etxOffset + 1)), expected);
  const auto crc = message.subspan(etxOffset + 1, kCrcSize);
  const bool right = std::equal(crc.begin(), crc.end(), expected.begin());
  lines.push_back(
      Padded("CRC") + HexOf(crc) +
      (right ? " (right)" : " (WRONG: should be " + HexOf(expected) + ")"));
  if (size < bytes.size()) {
    lines.push_back(std::to_string(bytes.size() - size) +
                    " bytes after the message, not annotated");
  }
  return lines;
}

std::vector<std::string> AnnotateStream(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  const auto append = [&lines](const std::vector<std::string>& more) {
    for (const std::string& line : more) lines.push_back("  " + line);
  };
  const std::size_t shortestMessage = kMinRequestLength;
  // Masked whole before it is cut into chunks: a card number across a
  // chunk's end is hidden in both.
  const std::vector<bool> masked =
      CardDataPositions(TextAt(bytes, 0, bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto rest = bytes.subspan(at);
    if (rest[0] == kStx && rest.size() >= shortestMessage) {
      const int declared =
          ReadBcdLength(rest.subspan(kLengthOffset).first<2>());
      const std::size_t size =
          declared >= static_cast<int>(shortestMessage) &&
                  static_cast<std::size_t>(declared) <= rest.size()
              ? static_cast<std::size_t>(declared)
              : rest.size();
      append(AnnotateMessage(rest.first(size)));
      at += size;
      continue;
    }
    if (rest.size() >= 2 && rest[0] == kStx && rest[1] == kEnq) {
      lines.push_back("ready signal 02 05");
      at += 2;
      continue;
    }
    if (rest.size() >= kAcknowledgementSize &&
        std::all_of(rest.begin(), rest.begin() + kAcknowledgementSize,
                    [](std::uint8_t byte) { return byte == kAck; })) {
      lines.push_back("acknowledgement: ACK x5");
      at += kAcknowledgementSize;
      continue;
    }
    if (rest.size() >= 2 && rest[0] == kDle && rest[1] == kDle) {
      lines.push_back("DLE DLE: break-off");
      at += 2;
      continue;
    }
    if (rest.size() >= kAcknowledgementSize && rest[0] == 0x00 &&
        rest[1] == kEsc) {
      lines.push_back("final confirmation " +
                      HexOf(rest.first(kAcknowledgementSize)));
      at += kAcknowledgementSize;
      continue;
    }
    const std::string_view text = TextAt(rest, 0, rest.size());
    if (text.size() >= kSignatureBlockPrefixSize && text.starts_with("SIG") &&
        std::all_of(text.begin() + 4, text.begin() + 8, IsDigit)) {
      const std::size_t payload =
          static_cast<std::size_t>(Number(text.substr(4, 4)));
      const std::size_t size =
          std::min(payload + kSignatureBlockOverhead, rest.size());
      lines.push_back(
          "signature block SIG" + Escaped(text.substr(3, 1)) + ": " +
          std::to_string(payload) + " payload bytes" +
          (size < payload + kSignatureBlockOverhead
               ? " (cut short: " + std::to_string(size) + " bytes present)"
               : ""));
      at += size;
      continue;
    }
    // Anything else, up to the next STX, in hex with card numbers hidden.
    std::size_t size = 1;
    while (size < rest.size() && size < kLongestHexRun && rest[size] != kStx) {
      ++size;
    }
    std::string line = std::to_string(size) + " other bytes:";
    line.reserve(line.size() + size * 3);
    for (std::size_t i = 0; i < size; ++i) {
      line.push_back(' ');
      if (masked[at + i]) {
        line.append("**");
      } else {
        AppendHex(line, rest[i]);
      }
    }
    lines.push_back(std::move(line));
    at += size;
  }
  return lines;
}

bool ReportsFailedCheck(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("(WRONG") != std::string::npos ||
           line.find("too short for a host message") != std::string::npos ||
           line.find("(cut short") != std::string::npos;
  });
}

}  // namespace qorcat::framing
