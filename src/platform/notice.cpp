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

void ShowNotice(std::string_view utf8Text) noexcept {
  NoticeSink sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = Sink();
  }
  if (sink.handler == nullptr) {
    ShowNoticeByDefault(utf8Text);
    return;
  }
  try {
    const std::string terminated(utf8Text);
    sink.handler(terminated.c_str(), sink.context);
  } catch (...) {
    // Without memory for the copy the text still reaches the operator.
    ShowNoticeByDefault(utf8Text);
  }
}

}  // namespace qorcat::platform
