// qorcat trace: the records of a trace file, or its last few, so that a
// support person can read what the latest calls did. The records are
// already readable (annotated and masked when they were written); this
// command only selects them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace qorcat::cli {
namespace {

constexpr char kUsage[] =
    "usage: qorcat trace FILE [--last N]\n"
    "  prints the records of a trace file (qorcat-YYYYMMDD.log), or its last\n"
    "  N records, and the line that says the file is full when it is\n";

constexpr std::string_view kRecordStart = "== call ";
constexpr std::string_view kRecordEnd = "== end of call\n";
constexpr std::string_view kFullLineStart = "== trace file full";

struct TraceOptions {
  const char* file = nullptr;
  std::optional<std::size_t> last;
};

std::optional<std::size_t> Count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || end == text || *end != '\0') {
    return std::nullopt;
  }
  return static_cast<std::size_t>(value);
}

std::optional<TraceOptions> ParseOptions(std::span<char* const> args) {
  TraceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--last") == 0 && i + 1 < args.size()) {
      options.last = Count(args[++i]);
      if (!options.last) return std::nullopt;
    } else if (options.file == nullptr && args[i][0] != '-') {
      options.file = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (options.file == nullptr) return std::nullopt;
  return options;
}

// The complete records of the text, in order. A record cut short (the
// writer stopped in the middle of it) is left out.
std::vector<std::string_view> Records(std::string_view text) {
  std::vector<std::string_view> records;
  std::size_t at = 0;
  while ((at = text.find(kRecordStart, at)) != std::string_view::npos) {
    if (at != 0 && text[at - 1] != '\n') {
      at += kRecordStart.size();
      continue;
    }
    const std::size_t end = text.find(kRecordEnd, at);
    if (end == std::string_view::npos) break;
    // A record cut short runs into the next one's start.
    const std::size_t next = text.find(kRecordStart, at + 1);
    if (next < end) {
      at = next;
      continue;
    }
    records.push_back(text.substr(at, end + kRecordEnd.size() - at));
    at = end + kRecordEnd.size();
  }
  return records;
}

}  // namespace

int RunTraceCommand(std::span<char* const> args) {
  const std::optional<TraceOptions> options = ParseOptions(args);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream in(options->file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qorcat trace: cannot read %s\n", options->file);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const std::vector<std::string_view> records = Records(text);
  const std::size_t first = options->last && *options->last < records.size()
                                ? records.size() - *options->last
                                : 0;
  for (std::size_t i = first; i < records.size(); ++i) {
    std::fwrite(records[i].data(), 1, records[i].size(), stdout);
  }
  if (const std::size_t full = text.rfind(kFullLineStart);
      full != std::string::npos && (full == 0 || text[full - 1] == '\n')) {
    std::fputs(text.c_str() + full, stdout);
  }
  return 0;
}

}  // namespace qorcat::cli
