// Operator notices: the texts a Windows build shows in modal message boxes.
// They go to a sink that the POS program may replace; the default writes
// each text as one UTF-8 line to standard error.
#pragma once

#include <string_view>

namespace qorcat::platform {

using NoticeHandler = void (*)(const char* utf8Text, void* context);

// Replaces the sink; a null handler restores the default.
void SetNoticeHandler(NoticeHandler handler, void* context) noexcept;

// Shows one text to the operator and returns when the sink has taken it.
void ShowNotice(std::string_view utf8Text) noexcept;

}  // namespace qorcat::platform
