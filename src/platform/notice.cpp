#include "platform/notice.h"

#include <cstdio>
#include <mutex>
#include <string>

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

void WriteToStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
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
    WriteToStandardError(utf8Text);
    return;
  }
  try {
    const std::string terminated(utf8Text);
    sink.handler(terminated.c_str(), sink.context);
  } catch (...) {
    // Without memory for the copy the text still reaches the operator.
    WriteToStandardError(utf8Text);
  }
}

}  // namespace qorcat::platform
