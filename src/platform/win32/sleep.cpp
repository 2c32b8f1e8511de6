#include "platform/sleep.h"

#include <windows.h>

namespace qorcat::platform {

void SleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

void SleepUntil(std::chrono::steady_clock::time_point wakeUp) {
  const auto left = wakeUp - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return;
  // Sleep counts whole milliseconds: round up, never wake early.
  SleepMilliseconds(static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

}  // namespace qorcat::platform
