#include "platform/sleep.h"

#include <windows.h>

namespace qorcat::platform {

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace qorcat::platform
