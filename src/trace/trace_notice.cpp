/*
 * Shows the trace-failure notice at most once per process, falling back to a fixed text if
 * building the message with the directory throws.
 */
#include "trace/trace_notice.h"

#include <atomic>
#include <string>

#include "platform/notice.h"

namespace qorcat::trace {

void NoticeTraceFailure(std::string_view directory) noexcept {
  static std::atomic<bool> shown{false};
  // exchange lets only the first caller, even across threads, go on; every later one returns at
  // once.
  if (shown.exchange(true)) return;
  try {
    std::string text = "QorCatSSL: the trace cannot be written to ";
    text.append(directory);
    text.append("; calls go on without it");
    platform::ShowNoticeWithoutWaiting(text);
  } catch (...) {
    platform::ShowNoticeWithoutWaiting(
        "QorCatSSL: the trace cannot be written; calls go on without it");
  }
}

}  // namespace qorcat::trace
