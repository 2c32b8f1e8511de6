// A test seam for the flushes that make a write durable. A test makes the
// flushes fail from some point on, as a disk that cannot complete a write
// would, to show what the library does then; nothing else ever sets it.
#pragma once

namespace qorcat::platform {

// The next `successfulFlushes` flushes succeed and every later one fails,
// until StopFailingFlushesForTesting.
void FailFlushesAfterForTesting(int successfulFlushes);
void StopFailingFlushesForTesting();

// Called by each flush before it runs: true when it must report failure.
bool FlushFaultInjected();

}  // namespace qorcat::platform
