/*
 * The current local date and time from the Windows clock, to whole seconds; milliseconds are
 * dropped.
 */
#include "platform/local_date_time.h"

#include <windows.h>

namespace qorcat::platform {

LocalDateTime Now() noexcept {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth,  local.wDay,
          local.wHour, local.wMinute, local.wSecond};
}

}  // namespace qorcat::platform
