#include "platform/ini_text.h"

#include <cstddef>
#include <vector>

namespace qorcat::platform {
namespace {

constexpr std::string_view kNewLine = "\r\n";

// One line of the file, without its line ending.
struct Line {
  std::size_t begin = 0;  // offset of the first character
  std::size_t end = 0;    // offset just past the last character
  std::size_t next = 0;   // offset of the following line
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t newline = text.find('\n', begin);
    const std::size_t next =
        newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    if (end > begin && text[end - 1] == '\r') --end;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyValue{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Where section starts and ends in the line list.
struct SectionRange {
  std::size_t header = 0;     // index of the "[section]" line
  std::size_t end = 0;        // index of the next section's line, or size
  std::size_t lastEntry = 0;  // index of the last non-blank line in it
};

std::optional<SectionRange> FindSection(std::string_view text,
                                        const std::vector<Line>& lines,
                                        std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line =
        text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    const auto name = SectionName(line);
    if (!name || !SameName(*name, section)) continue;
    SectionRange range{i, lines.size(), i};
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const auto inner =
          text.substr(lines[j].begin, lines[j].end - lines[j].begin);
      if (SectionName(inner)) {
        range.end = j;
        break;
      }
      if (!Trim(inner).empty()) range.lastEntry = j;
    }
    return range;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(std::string_view text,
                                   const std::vector<Line>& lines,
                                   const SectionRange& range,
                                   std::string_view key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto line =
        text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    const auto entry = SplitKeyValue(line);
    if (entry && SameName(entry->key, key)) return i;
  }
  return std::nullopt;
}

std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + value.size() + 3);
  line.append(key).append("=").append(value);
  return line;
}

// The text with newText put in place of [from, to).
std::string Splice(std::string_view text, std::size_t from, std::size_t to,
                   std::string_view newText) {
  std::string result;
  result.reserve(text.size() + newText.size());
  result.append(text.substr(0, from)).append(newText).append(text.substr(to));
  return result;
}

// What completes the line ending of text's last line: nothing when it has
// one (or there is no line), LF after a lone CR, else CR LF.
std::string_view MissingLineEnding(std::string_view text) {
  if (text.empty() || text.back() == '\n') return {};
  return text.back() == '\r' ? kNewLine.substr(1) : kNewLine;
}

std::string AppendSection(std::string_view text, std::string_view section,
                          std::string_view key, std::string_view value) {
  std::string result(text);
  result.append(MissingLineEnding(text));
  result.append("[").append(section).append("]").append(kNewLine);
  result.append(KeyLine(key, value)).append(kNewLine);
  return result;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view text,
                                     std::string_view section,
                                     std::string_view key) {
  const auto lines = SplitLines(text);
  const auto range = FindSection(text, lines, section);
  if (!range) return std::nullopt;
  const auto index = FindKey(text, lines, *range, key);
  if (!index) return std::nullopt;
  const Line& line = lines[*index];
  const auto entry =
      SplitKeyValue(text.substr(line.begin, line.end - line.begin));
  return std::string(Unquote(entry->value));
}

std::string IniAssign(std::string_view text, std::string_view section,
                      std::string_view key, std::string_view value) {
  const auto lines = SplitLines(text);
  const auto range = FindSection(text, lines, section);
  if (!range) return AppendSection(text, section, key, value);
  if (const auto index = FindKey(text, lines, *range, key)) {
    const Line& line = lines[*index];
    return Splice(text, line.begin, line.end, KeyLine(key, value));
  }
  // A new key goes right after the section's last entry.
  const Line& last = lines[range->lastEntry];
  std::string insertion(MissingLineEnding(text.substr(0, last.next)));
  insertion.append(KeyLine(key, value)).append(kNewLine);
  return Splice(text, last.next, last.next, insertion);
}

}  // namespace qorcat::platform
