// Appending one call's record to the day's trace file.
#pragma once

#include <string>
#include <string_view>

#include "platform/local_date.h"
#include "settings/installation_settings.h"

namespace qorcat::trace {

using settings::TraceSettings;

// The last line of a day's file that has reached its size limit.
inline constexpr std::string_view kFullLine =
    "== trace file full: no more records today\n";

enum class AppendOutcome {
  kAppended,
  kFull,    // the day's file has reached settings.maxBytes
  kFailed,  // the directory or the file could not be written
};

// Appends record to today's file in settings.directory with one write,
// under the file's lock, creating the directory and the file when missing.
// A record that would take the file past settings.maxBytes (with room kept
// for kFullLine) is not written; the file ends with kFullLine instead,
// written once. When this call created the day's file, day files older
// than settings.days are removed.
AppendOutcome AppendRecord(const TraceSettings& settings,
                           const platform::LocalDate& today,
                           std::string_view record);

}  // namespace qorcat::trace
