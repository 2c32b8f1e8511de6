// The moment by which a step of a conversation must be over. A step's wait
// bounds all of its reads and writes together: each one waits only for
// the time the step has left.
#pragma once

#include <chrono>

namespace qorcat::platform {

using Deadline = std::chrono::steady_clock::time_point;

// The deadline of a step that may last `milliseconds` from now.
inline Deadline DeadlineIn(int milliseconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
}

// Whole milliseconds left until the deadline, rounded up so that a wait
// never ends before it; 0 once it has passed.
inline int MillisecondsLeft(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace qorcat::platform
