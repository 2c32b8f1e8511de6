// Where a notice goes when the POS program has set no handler: standard
// error on POSIX, a modal message box on Windows.
#pragma once

#include <string_view>

namespace qorcat::platform {

void ShowNoticeByDefault(std::string_view utf8Text) noexcept;

// The same where the default cannot hold up the caller: standard error on
// POSIX, the debugger output (OutputDebugStringW) on Windows.
void ShowNoticeByDefaultWithoutWaiting(std::string_view utf8Text) noexcept;

}  // namespace qorcat::platform
