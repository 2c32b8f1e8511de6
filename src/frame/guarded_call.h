// How every exported call runs its worker: one call at a time in the
// process, and with no exception ever reaching the caller.
#pragma once

#include <mutex>

#include "qorcatssl.h"

namespace qorcat::frame {

// The process-wide lock that serializes exported calls: the serial number,
// the profile and the module-level objects are shared by all calls.
std::mutex& ExportCallMutex();

template <typename Worker>
int GuardedCall(Worker&& worker) noexcept {
  try {
    const std::lock_guard lock(ExportCallMutex());
    return worker();
  } catch (...) {
    return QORCAT_INTERNAL_FAILURE;
  }
}

}  // namespace qorcat::frame
