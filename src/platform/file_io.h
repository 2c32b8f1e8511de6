// Whole-file reading and crash-safe whole-file writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Creates the directories above path that are missing.
bool EnsureParentDirectory(const std::string& path);

// Replaces the file's content so that a crash at any moment leaves either
// the old or the new content: the bytes go to a temporary file in the same
// directory, are flushed to disk, and the temporary file is renamed over
// the old one.
bool WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace qorcat::platform
