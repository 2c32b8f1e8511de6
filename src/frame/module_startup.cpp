#include "frame/module_startup.h"

#include "platform/module_sockets.h"
#include "platform/notice.h"

namespace qorcat::frame {

bool StartModule() noexcept {
  if (platform::StartModuleSockets()) return true;
  platform::ShowNotice(kSocketStartupFailedText);
  return false;
}

}  // namespace qorcat::frame
