// The message annotator of the library's trace, qorcat decode and the host
// simulator's dumps, on one message (with and without a hidden range) and
// on a whole stream. Property: no run of 13 or more digits of the input is
// ever shown, neither as text nor as the hex of "other bytes", unless it is
// a 14-digit date and time.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framing/message_annotation.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kShortestCardNumber = 13;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// YYYYMMDDhhmmss of the years 1900 to 2099.
bool IsDateTime(std::string_view run) {
  if (run.size() != 14) return false;
  const int century = Number(run.substr(0, 2));
  return (century == 19 || century == 20) &&
         Number(run.substr(4, 2)) - 1 < 12 &&
         Number(run.substr(6, 2)) - 1 < 31 && Number(run.substr(8, 2)) < 24 &&
         Number(run.substr(10, 2)) < 60 && Number(run.substr(12, 2)) < 60;
}

// True when text has a run of digits that may be a card number.
bool ShowsCardNumber(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    if (end - at >= kShortestCardNumber &&
        !IsDateTime(text.substr(at, end - at))) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line as a reader sees its characters: "\xHH" escapes and the hex
// pairs of "other bytes" turned back into the bytes they stand for.
std::string AsRead(std::string_view line) {
  const bool hexLine = line.find(" other bytes:") != std::string_view::npos;
  std::string read;
  read.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only "\x" and two hex digits is an escape: a backslash in the text
    // is shown as it is.
    if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x' &&
        HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
      read.push_back('.');  // an escaped byte is never a digit
      i += 3;
      continue;
    }
    if (hexLine && line[i] == ' ' && i + 2 < line.size() &&
        HexValue(line[i + 1]) >= 0 && HexValue(line[i + 2]) >= 0) {
      read.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 +
                                       HexValue(line[i + 2])));
      i += 2;
      continue;
    }
    // In a hex line, anything else ("**", the count before the bytes)
    // ends a run.
    read.push_back(hexLine ? '.' : line[i]);
  }
  return read;
}

void CheckLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (ShowsCardNumber(AsRead(line))) {
      std::fprintf(stderr, "shown: %s\n", line.c_str());
      QORCAT_FUZZ_CHECK(!"a card number is shown");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckLines(qorcat::framing::AnnotateMessage(bytes));
  // A hidden range from the input's first two bytes, as the trace hides the
  // secure module's identifiers: anywhere, even past the end.
  if (size >= 2) {
    const qorcat::framing::HiddenRange hidden[] = {{data[0], data[1]}};
    CheckLines(qorcat::framing::AnnotateMessage(bytes, hidden));
  }
  CheckLines(qorcat::framing::AnnotateStream(bytes));
  return 0;
}
