#include "trace/trace_file.h"

#include <optional>
#include <string>

#include "config/library_config.h"
#include "platform/append_file.h"
#include "platform/file_io.h"
#include "trace/day_files.h"

namespace qorcat::trace {
namespace {

// The text after a line end, built piece by piece (GCC 12 at -O3 warns
// wrongly on a literal joined to a string with "+").
std::string OnALineOfItsOwn(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += '\n';
  line += text;
  return line;
}

AppendOutcome AppendWithinLimit(platform::AppendFile& file,
                                std::uint64_t maxBytes,
                                std::string_view record) {
  const std::optional<std::uint64_t> size = file.Size();
  if (!size) return AppendOutcome::kFailed;
  const std::string tail =
      *size > 0 ? file.ReadTail(kFullLine.size()) : std::string();
  // Once the last line is there, nothing follows it, however small.
  if (tail == kFullLine) return AppendOutcome::kFull;
  // A write cut short earlier (a full disk) left its line unfinished: what
  // comes next starts on a line of its own.
  const bool unfinished = !tail.empty() && tail.back() != '\n';
  const std::string_view text =
      *size + record.size() + kFullLine.size() + 1 <= maxBytes ? record
                                                               : kFullLine;
  const bool appended =
      unfinished ? file.Append(OnALineOfItsOwn(text)) : file.Append(text);
  if (!appended) return AppendOutcome::kFailed;
  return text == kFullLine ? AppendOutcome::kFull : AppendOutcome::kAppended;
}

}  // namespace

AppendOutcome AppendRecord(const TraceSettings& settings,
                           const platform::LocalDate& today,
                           std::string_view record) {
  const std::string path =
      settings.directory + config::kDirectorySeparator + DayFileName(today);
  // The directory is made only when it is missing, so a call on a day
  // whose file exists pays for no directory calls. A file refused or locked
  // by another program is not tried again: the call waits once at most.
  std::optional<platform::AppendFile> file(std::in_place, path);
  if (!file->valid()) {
    if (!file->directoryMissing()) return AppendOutcome::kFailed;
    if (!platform::EnsureParentDirectory(path)) return AppendOutcome::kFailed;
    file.emplace(path);
    if (!file->valid()) return AppendOutcome::kFailed;
  }
  const AppendOutcome outcome =
      AppendWithinLimit(*file, settings.maxBytes, record);
  if (file->created()) {
    RemoveOldDayFiles(settings.directory, today, settings.days);
  }
  return outcome;
}

}  // namespace qorcat::trace
