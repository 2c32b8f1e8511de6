/*
 * Routes each operator notice first through an optional process-wide filter, then to the calling
 * thread's copier if one is installed, then to the process-wide sink or the platform default. The
 * filter is an atomic pointer. The sink's handler and context are replaced together under a mutex
 * and read as one copy, so a handler is never paired with another handler's context. NoticeCopy
 * installs a thread-local copier for its lifetime and puts back the one it found.
 */
#include "platform/notice.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/default_notice.h"

namespace qorcat::platform {
namespace {

std::atomic<NoticeFilter>& Filter() {
  static std::atomic<NoticeFilter> filter{nullptr};
  return filter;
}

struct Copy {
  NoticeCopier copier = nullptr;
  void* context = nullptr;
};

Copy& ThreadCopy() {
  thread_local Copy copy;
  return copy;
}

struct NoticeSink {
  NoticeHandler handler = nullptr;
  void* context = nullptr;
};

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

NoticeSink& Sink() {
  static NoticeSink sink;
  return sink;
}

}  // namespace

void SetNoticeHandler(NoticeHandler handler, void* context) noexcept {
  std::lock_guard lock(SinkMutex());
  Sink() = NoticeSink{handler, context};
}

void SetNoticeFilter(NoticeFilter filter) noexcept { Filter().store(filter); }

NoticeCopy::NoticeCopy(NoticeCopier copier, void* context) noexcept
    : previousCopier_(ThreadCopy().copier),
      previousContext_(ThreadCopy().context) {
  ThreadCopy() = Copy{copier, context};
}

NoticeCopy::~NoticeCopy() {
  ThreadCopy() = Copy{previousCopier_, previousContext_};
}

namespace {

NoticeSink CurrentSink() {
  std::lock_guard lock(SinkMutex());
  return Sink();
}

void ShowFiltered(std::string_view utf8Text,
                  void (*byDefault)(std::string_view) noexcept) noexcept {
  // The copier gets the text even when the sink below falls back to the default.
  if (const Copy copy = ThreadCopy(); copy.copier != nullptr) {
    copy.copier(utf8Text, copy.context);
  }
  const NoticeSink sink = CurrentSink();
  if (sink.handler == nullptr) {
    byDefault(utf8Text);
    return;
  }
  try {
    // The handler takes a NUL-terminated string, which a string_view need not be; building the
    // copy can throw bad_alloc.
    const std::string terminated(utf8Text);
    sink.handler(terminated.c_str(), sink.context);
  } catch (...) {
    // Without memory for the copy the text still reaches the operator.
    byDefault(utf8Text);
  }
}

// Without memory for the filtered copy nothing is shown: the text may hold
// what the filter must hide.
void ShowThrough(std::string_view utf8Text,
                 void (*byDefault)(std::string_view) noexcept) noexcept {
  const NoticeFilter filter = Filter().load();
  if (filter == nullptr) {
    ShowFiltered(utf8Text, byDefault);
    return;
  }
  try {
    const std::string filtered = filter(utf8Text);
    ShowFiltered(filtered, byDefault);
  } catch (...) {
  }
}

}  // namespace

void ShowNotice(std::string_view utf8Text) noexcept {
  ShowThrough(utf8Text, ShowNoticeByDefault);
}

void ShowNoticeWithoutWaiting(std::string_view utf8Text) noexcept {
  ShowThrough(utf8Text, ShowNoticeByDefaultWithoutWaiting);
}

}  // namespace qorcat::platform
