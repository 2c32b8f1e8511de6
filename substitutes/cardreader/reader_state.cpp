/*
 * Builds and reads state-file text: model= and serial= settings, and one reader= line per
 * identifier with its escaped keys. Lookups take the first matching line. An update puts the new
 * reader line where that reader's first line stood and drops its other lines, or appends the line
 * when the reader is absent.
 */
#include "reader_state.h"

namespace qormsr32 {
namespace {

constexpr char kDefaultModel[] = "QM3";
constexpr char kDefaultSerial[] = "000001";
constexpr char kReaderPrefix[] = "reader=";
constexpr char kFirstLine[] = "# QorMSR32 card-reader module state\n";

// Calls visit(line) for each line without its line feed; stops when visit
// returns true.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (visit(line)) return;
    // With no line feed left, the last line was visited whole, so stop.
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::string ReaderLine(std::string_view readerId, const ReaderKeys& keys) {
  std::string line = kReaderPrefix + Escape(readerId);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Keys are numbered from 3, so element 0 of ReaderKeys is written as key3.
    line += " key" + std::to_string(i + 3) + "=" + Escape(keys[i]);
  }
  return line;
}

}  // namespace

std::string Escape(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces also become %XX (a space is %20), since spaces separate a reader line's fields.
    if (byte > ' ' && byte < 0x7F && byte != '%') {
      text.push_back(c);
    } else {
      text.push_back('%');
      text.push_back(kDigits[byte >> 4]);
      text.push_back(kDigits[byte & 0x0F]);
    }
  }
  return text;
}

std::string SettingOr(std::string_view state, std::string_view name,
                      std::string_view fallback) {
  std::string value(fallback);
  ForEachLine(state, [&](std::string_view line) {
    // A longer name with the same start, such as "serials=" for "serial", does not match, because
    // the next character must be '='.
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        line[name.size()] == '=') {
      value = line.substr(name.size() + 1);
      return true;
    }
    return false;
  });
  return value;
}

std::string ReaderInfo(std::string_view state, std::size_t maxLength) {
  std::string info = SettingOr(state, "model", kDefaultModel) +
                     SettingOr(state, "serial", kDefaultSerial);
  if (info.size() > maxLength) info.resize(maxLength);
  return info;
}

std::string WithReaderKeys(std::string_view state, std::string_view readerId,
                           const ReaderKeys& keys) {
  // The trailing space keeps reader "A" from matching reader "AB"; a reader line always has keys
  // after its identifier.
  const std::string prefix = kReaderPrefix + Escape(readerId) + " ";
  const std::string replacement = ReaderLine(readerId, keys);
  // An empty state gets the heading line first.
  std::string result = state.empty() ? std::string(kFirstLine) : std::string();
  bool replaced = false;
  ForEachLine(state, [&](std::string_view line) {
    if (line.substr(0, prefix.size()) == prefix) {
      if (!replaced) result += replacement + "\n";
      replaced = true;
    } else {
      result.append(line);
      result += "\n";
    }
    return false;
  });
  if (!replaced) result += replacement + "\n";
  return result;
}

}  // namespace qormsr32
