/*
 * Today's local date, read from the Windows clock as year, month and day.
 */
#include "platform/local_date.h"

#include <windows.h>

namespace qorcat::platform {

LocalDate Today() noexcept {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

}  // namespace qorcat::platform
