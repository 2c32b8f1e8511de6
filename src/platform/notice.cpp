#include "platform/notice.h"

#include <mutex>
#include <string>

#include "platform/default_notice.h"

namespace qorcat::platform {
namespace {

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

namespace {

NoticeSink CurrentSink() {
  std::lock_guard lock(SinkMutex());
  return Sink();
}

void ShowThrough(std::string_view utf8Text,
                 void (*byDefault)(std::string_view) noexcept) noexcept {
  const NoticeSink sink = CurrentSink();
  if (sink.handler == nullptr) {
    byDefault(utf8Text);
    return;
  }
  try {
    const std::string terminated(utf8Text);
    sink.handler(terminated.c_str(), sink.context);
  } catch (...) {
    // Without memory for the copy the text still reaches the operator.
    byDefault(utf8Text);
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
