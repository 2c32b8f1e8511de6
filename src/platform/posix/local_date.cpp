/*
 * Reads today's local date through localtime_r, counting tm's year from 1900 and its month from
 * zero. All fields are zero when the conversion fails.
 */
#include "platform/local_date.h"

#include <ctime>

namespace qorcat::platform {

LocalDate Today() noexcept {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace qorcat::platform
