// qorcat trace: the records of a trace file, or its last few, so that a
// support person can read what the latest calls did. The records are
// already readable (annotated and masked when they were written); this
// command only selects them.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common/command_line.h"
#include "exit_status.h"

namespace qorcat::cli {
namespace {

constexpr std::string_view kRecordStart = "== call ";
constexpr std::string_view kRecordEnd = "== end of call\n";
constexpr std::string_view kFullLineStart = "== trace file full";
// A trace file stops growing at its installation's size limit (10 MiB
// unless set otherwise); a larger file is read all the same, up to this.
constexpr std::size_t kLargestTraceFile = std::size_t{1} << 30;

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
  std::string path;
  std::optional<std::size_t> last;
  const tools::Option options[] = {{"--last", "N", "only the last N records",
                                    [&last](std::string_view value) {
                                      long number = 0;
                                      std::string rule = tools::NumberInRange(
                                          value, 0, 1000000000L, number);
                                      if (rule.empty())
                                        last = static_cast<std::size_t>(number);
                                      return rule;
                                    }}};
  const tools::Operand operands[] = {{"FILE",
                                      "a trace file, qorcat-YYYYMMDD.log",
                                      [&path](std::string_view value) {
                                        path = value;
                                        return std::string();
                                      }}};
  const tools::CommandLine line{
      "qorcat trace",
      "Prints the complete records of a trace file, or its last N, and the\n"
      "line that says the file is full when it is.",
      options, operands,
      "exit status: 0 done, 2 the command line broke a rule or FILE cannot "
      "be read.\n"};
  if (const auto status =
          tools::StopStatus(tools::ParseCommandLine(line, args))) {
    return *status;
  }
  std::vector<std::uint8_t> bytes;
  if (std::string rule = tools::ReadWholeFile(path, kLargestTraceFile, bytes);
      !rule.empty()) {
    return tools::RefuseUsage(line.program, "FILE " + path, rule);
  }
  const std::string text(bytes.begin(), bytes.end());
  const std::vector<std::string_view> records = Records(text);
  const std::size_t first =
      last && *last < records.size() ? records.size() - *last : 0;
  for (std::size_t i = first; i < records.size(); ++i) {
    std::fwrite(records[i].data(), 1, records[i].size(), stdout);
  }
  if (const std::size_t full = text.rfind(kFullLineStart);
      full != std::string::npos && (full == 0 || text[full - 1] == '\n')) {
    std::fputs(text.c_str() + full, stdout);
  }
  return kExitDone;
}

}  // namespace qorcat::cli
