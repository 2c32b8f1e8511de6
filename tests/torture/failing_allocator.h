// Allocation failure on demand, for torture tests: this test program
// replaces the global operator new and delete (every form: plain, array,
// nothrow, aligned, sized) and, before OpenSSL allocates anything, OpenSSL's
// memory functions, so that both can be made to fail.
//
// Failures are armed per thread. Only the thread that armed them counts its
// allocations and sees one fail; every other thread (the host simulator's,
// GoogleTest's) allocates normally. The library under test does all of a
// call's work on the calling thread, so arming around an export call
// reaches every allocation of that call and nothing else.
#pragma once

#include <cstddef>

namespace qorcat::testing {

// True when OpenSSL's allocations go through this allocator (set up at
// program start, before OpenSSL's first allocation; OpenSSL refuses the
// change after that).
bool OpenSslAllocationsRedirected();

enum class FailureMode {
  kOnlyThatOne,       // later allocations succeed again
  kThatAndEveryLater  // memory stays exhausted
};

// From now on, this thread's allocations are counted from 1 and the one
// numbered failAt fails (and, as mode says, every later one; none when
// failAt is 0): operator new throws std::bad_alloc, the nothrow forms and
// OpenSSL's functions return null.
void ArmAllocationFailure(std::size_t failAt, FailureMode mode);

struct AllocationCount {
  std::size_t allocations = 0;  // counted since arming
  bool failed = false;          // the armed allocation was reached
};

// Stops counting on this thread and says what happened since arming.
AllocationCount DisarmAllocationFailure();

}  // namespace qorcat::testing
