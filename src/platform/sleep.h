// Pausing the calling thread.
#pragma once

#include <chrono>

namespace qorcat::platform {

// Blocks the calling thread for the given number of milliseconds; zero or
// less returns at once.
void SleepMilliseconds(int milliseconds);

// Blocks the calling thread until the steady clock reaches `wakeUp` (at
// the latest a millisecond after it on Windows); a time already passed
// returns at once.
void SleepUntil(std::chrono::steady_clock::time_point wakeUp);

}  // namespace qorcat::platform
