/*
 * Installs card masking as the notice filter before starting sockets, so the startup failure
 * notice is masked too.
 */
#include "frame/module_startup.h"

#include "framing/card_masking.h"
#include "platform/module_sockets.h"
#include "platform/notice.h"

namespace qorcat::frame {

bool StartModule() noexcept {
  platform::SetNoticeFilter(framing::MaskCardData);
  if (platform::StartModuleSockets()) return true;
  platform::ShowNotice(kSocketStartupFailedText);
  return false;
}

}  // namespace qorcat::frame
