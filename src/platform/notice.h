// Operator notices: texts for the operator at the POS. They go to a sink
// that the POS program may replace; by default (see default_notice.h) a
// Windows build shows each in a modal message box and a POSIX build writes
// it as one UTF-8 line to standard error.
#pragma once

#include <string>
#include <string_view>

namespace qorcat::platform {

using NoticeHandler = void (*)(const char* utf8Text, void* context);

// Replaces the sink; a null handler restores the default.
void SetNoticeHandler(NoticeHandler handler, void* context) noexcept;

// What every notice passes through before it reaches a sink: the library
// installs its card-masking policy here when it starts, so that a notice
// echoing a caller's path or value never shows a card number.
using NoticeFilter = std::string (*)(std::string_view utf8Text);
void SetNoticeFilter(NoticeFilter filter) noexcept;

// While one lives, every notice shown on its thread is also handed to
// copier (filtered, as the sink gets it): a call's trace keeps the notices
// of its call. Nested ones restore the one before them.
using NoticeCopier = void (*)(std::string_view utf8Text, void* context);
class NoticeCopy {
 public:
  NoticeCopy(NoticeCopier copier, void* context) noexcept;
  ~NoticeCopy();
  NoticeCopy(const NoticeCopy&) = delete;
  NoticeCopy& operator=(const NoticeCopy&) = delete;

 private:
  NoticeCopier previousCopier_;
  void* previousContext_;
};

// Shows one text to the operator and returns when the sink has taken it.
void ShowNotice(std::string_view utf8Text) noexcept;

// For a text that must not hold up the call it comes from: goes to the
// POS program's handler when one is set; otherwise to a default sink that
// never waits for the operator (standard error on POSIX; on Windows the
// debugger output, never a message box).
void ShowNoticeWithoutWaiting(std::string_view utf8Text) noexcept;

}  // namespace qorcat::platform
