/*
 * Reports success at once: there is nothing to start or undo here.
 */
#include "platform/module_sockets.h"

namespace qorcat::platform {

bool StartModuleSockets() noexcept { return true; }

}  // namespace qorcat::platform
