/*
 * A process-wide atomic budget of flushes that may still succeed, which tests set and each flush
 * consults before it runs.
 */
#include "platform/flush_fault.h"

#include <atomic>

namespace qorcat::platform {
namespace {

constexpr int kNoFault = -1;
// kNoFault, or how many flushes may still succeed.
std::atomic<int> allowedFlushes{kNoFault};

}  // namespace

void FailFlushesAfterForTesting(int successfulFlushes) {
  allowedFlushes = successfulFlushes < 0 ? 0 : successfulFlushes;
}

void StopFailingFlushesForTesting() { allowedFlushes = kNoFault; }

bool FlushFaultInjected() {
  int allowed = allowedFlushes.load();
  while (allowed > 0 &&
         !allowedFlushes.compare_exchange_weak(allowed, allowed - 1)) {
  }
  // The compare-exchange retries when another thread moved the count first, so no two flushes take
  // the same success. With a budget of 1, the first call takes it to 0 and reports no fault; every
  // later one reports a fault. kNoFault (-1) never does.
  return allowed == 0;
}

}  // namespace qorcat::platform
