// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

// The largest file ReadWholeFile reads (a profile, the owed-reversal
// journal): a larger one is taken as one that cannot be read.
inline constexpr std::size_t kLargestWholeFile = 4 * 1024 * 1024;

// The file's bytes, or nothing when it cannot be read: not a regular file
// (a pipe or a device could hold the call or never end; the open itself
// never waits), or larger than kLargestWholeFile.
std::optional<std::string> ReadWholeFile(const std::string& path);

// At most maxBytes from the start of a regular file, or nothing when it
// cannot be opened or is not a regular file (a device or a pipe could
// hang the caller or never end).
std::optional<std::string> ReadFilePrefix(const std::string& path,
                                          std::size_t maxBytes);

// True when something exists at path (a file one may not be able to read
// still exists).
bool FileExists(const std::string& path);

// Creates the directories above path that are missing.
bool EnsureParentDirectory(const std::string& path);

// Before it writes, removes the temporary files of path that an earlier
// write left behind when its process died before the rename (POSIX: those
// older than a minute, which no write under way can own).
//
// Replaces the file's content so that a crash at any moment leaves either
// the old or the new content: the bytes go to a temporary file in the same
// directory, are flushed to disk, and the temporary file is renamed over
// the old one; then the directory is flushed too. False when any step
// failed; after a failed last flush the new content is in place but may
// not survive a power cut.
//
// POSIX creates the file owner-only (0600) in either case. On Windows the
// file takes its directory's permissions, unless readers is kOwnerOnly:
// then only the process's user may open it.
enum class FileReaders { kAsTheDirectory, kOwnerOnly };
bool WriteFileAtomically(const std::string& path, std::string_view content,
                         FileReaders readers = FileReaders::kAsTheDirectory);

// Removes the temporary files that WriteFileAtomically left beside path
// when its process died in the middle of a write. Only for a file whose
// writers all hold one lock, called under that lock: then no temporary
// file of path belongs to a write still under way.
void RemoveLeftoverTemporaries(const std::string& path);

}  // namespace qorcat::platform
