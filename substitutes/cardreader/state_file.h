// Where the substitute keeps its state, and reading and replacing that
// file safely. One implementation for each platform (state_file_posix.cpp,
// state_file_win32.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qormsr32 {

// A state file larger than this is refused rather than read.
inline constexpr std::size_t kMaxStateSize = 1024 * 1024;

// QORMSR32_STATE when set; else QorMSR32.state beside QORCATSSL_PROFILE
// when that is set; else QorCatSSL/QorMSR32.state under $XDG_STATE_HOME,
// else under ~/.local/state (beside the library's default profile); on
// Windows under %LOCALAPPDATA%.
std::string StatePath();

// The file's content; empty when it does not exist; nothing when it exists
// but cannot be read, is not a regular file or is larger than
// kMaxStateSize.
std::optional<std::string> ReadStateFile(const std::string& path);

// Replaces the file's content so that a crash at any moment leaves either
// the old or the new content (temporary file in the same directory,
// flushed, renamed over the old one). Creates missing directories above it.
bool ReplaceStateFile(const std::string& path, std::string_view content);

}  // namespace qormsr32
