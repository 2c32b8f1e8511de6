#include "approval/owed/owed_journal.h"

#include <algorithm>

#include "config/library_config.h"
#include "platform/file_io.h"

namespace qorcat::approval {
namespace {

constexpr char kLineEnd = '\n';

std::string Beside(const std::string& directory, std::string_view name) {
  return directory + config::kDirectorySeparator + std::string(name);
}

// An absolute path: "/..." on POSIX; "\\...", "/..." or "C:\\..." on
// Windows.
bool IsAbsolute(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  return path.size() > 2 && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

std::vector<JournalEntry> ParseJournal(std::string_view text) {
  std::vector<JournalEntry> entries;
  while (!text.empty()) {
    const auto end = text.find(kLineEnd);
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) {
      entries.push_back({std::string(line), ParseOwedRecord(line)});
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

unsigned NextId(const std::vector<JournalEntry>& entries) {
  unsigned highest = 0;
  for (const JournalEntry& entry : entries) {
    if (entry.record) highest = std::max(highest, entry.record->reversal.id);
  }
  return highest + 1;
}

}  // namespace

OwedJournalPlace OwedJournalPlaceFor(
    const settings::InstallationSettings& installation) {
  const std::string directory =
      platform::ProfileDirectory(installation.profilePath);
  std::string key = installation.owedReversalKey;
  if (key.empty()) {
    key = Beside(Beside(directory, kKeyDirectoryName), kKeyFileName);
  } else if (!IsAbsolute(key)) {
    // Relative to the profile's directory, as the default is, never to
    // the process's working directory.
    key = Beside(directory, key);
  }
  return {Beside(directory, kJournalFileName), std::move(key)};
}

// The journal's lock is the profile lock of its own path: a lock file
// QorCatSSL.owed.lock on POSIX, a named mutex on Windows.
OwedJournal::OwedJournal(OwedJournalPlace place)
    : place_(std::move(place)),
      lockOwner_(place_.journalPath),
      lock_(lockOwner_),
      seal_(place_.keyPath) {}

std::optional<std::vector<JournalEntry>> OwedJournal::Read() const {
  if (!platform::FileExists(place_.journalPath)) {
    return std::vector<JournalEntry>{};
  }
  const auto text = platform::ReadWholeFile(place_.journalPath);
  if (!text) return std::nullopt;
  return ParseJournal(*text);
}

bool OwedJournal::Write(const std::vector<JournalEntry>& entries) const {
  std::string text;
  for (const JournalEntry& entry : entries) {
    text += entry.line;
    text += kLineEnd;
  }
  // Under the journal's lock: a temporary file beside it is a killed
  // writer's, never one still being written.
  platform::RemoveLeftoverTemporaries(place_.journalPath);
  return platform::EnsureParentDirectory(place_.journalPath) &&
         platform::WriteFileAtomically(place_.journalPath, text,
                                       platform::FileReaders::kOwnerOnly);
}

std::optional<unsigned> OwedJournal::Append(OwedReversal reversal,
                                            std::string_view message) const {
  auto entries = Read();
  if (!entries) return std::nullopt;  // what it holds must not be overwritten
  reversal.id = NextId(*entries);
  const std::string header = OwedRecordHeader(reversal);
  const auto sealed = seal_.Seal(message, header);
  if (!sealed) return std::nullopt;
  std::string line = OwedRecordLine(reversal, *sealed);
  auto record = ParseOwedRecord(line);
  entries->push_back({std::move(line), std::move(record)});
  if (!Write(*entries)) return std::nullopt;
  return reversal.id;
}

std::optional<std::string> OwedJournal::Open(const JournalEntry& entry) const {
  if (!entry.record) return std::nullopt;
  return seal_.Open(entry.record->sealedMessage, entry.record->header);
}

}  // namespace qorcat::approval
