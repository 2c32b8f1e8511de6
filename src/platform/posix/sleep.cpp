/*
 * Blocks the calling thread, either for a number of milliseconds or until a steady-clock time
 * point.
 */
#include "platform/sleep.h"

#include <thread>

namespace qorcat::platform {

void SleepMilliseconds(int milliseconds) {
  // Zero or negative spans return at once, without sleeping.
  if (milliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void SleepUntil(std::chrono::steady_clock::time_point wakeUp) {
  std::this_thread::sleep_until(wakeUp);
}

}  // namespace qorcat::platform
