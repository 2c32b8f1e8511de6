#include "platform/default_notice.h"

#include <cstdio>

namespace qorcat::platform {

// One UTF-8 line on standard error.
void ShowNoticeByDefault(std::string_view utf8Text) noexcept {
  std::fwrite(utf8Text.data(), 1, utf8Text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Standard error never waits for the operator.
void ShowNoticeByDefaultWithoutWaiting(std::string_view utf8Text) noexcept {
  ShowNoticeByDefault(utf8Text);
}

}  // namespace qorcat::platform
