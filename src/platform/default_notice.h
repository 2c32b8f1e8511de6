// Where a notice goes when the POS program has set no handler: standard
// error on POSIX, a modal message box on Windows.
#pragma once

#include <string_view>

namespace qorcat::platform {

void ShowNoticeByDefault(std::string_view utf8Text) noexcept;

}  // namespace qorcat::platform
