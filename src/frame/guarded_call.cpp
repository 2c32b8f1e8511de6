/*
 * Supplies the single process-wide mutex, built on first use, that GuardedCall locks around each
 * worker.
 */
#include "frame/guarded_call.h"

namespace qorcat::frame {

std::mutex& ExportCallMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace qorcat::frame
