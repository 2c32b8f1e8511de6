#include "platform/module_sockets.h"

#include <winsock2.h>

namespace qorcat::platform {

// The library-wide start-up, done once when a process loads the DLL and
// kept for the process's lifetime (cleaning up inside DllMain is unsafe).
bool StartModuleSockets() noexcept {
  WSADATA data{};
  return ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

}  // namespace qorcat::platform
