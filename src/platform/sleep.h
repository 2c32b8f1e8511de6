// Pausing the calling thread.
#pragma once

namespace qorcat::platform {

// Blocks the calling thread for the given number of milliseconds; zero or
// less returns at once.
void SleepMilliseconds(int milliseconds);

}  // namespace qorcat::platform
