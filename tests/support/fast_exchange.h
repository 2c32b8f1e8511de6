// The short waits of tests, so that a host that stays silent costs a
// second, not the protocol's twenty.
#pragma once

#include "transport/exchange_settings.h"

namespace qorcat::testing {

// A connection within 2 s, a response within longTimeoutMs, the ready
// signal and the confirmation within 1 s, and a pause of 5 ms.
inline transport::ExchangeSettings FastExchange(int longTimeoutMs = 3000) {
  transport::ExchangeSettings settings;
  settings.timing = {2000, longTimeoutMs, 1000, 5};
  return settings;
}

}  // namespace qorcat::testing
