// The trace's line for one attempt of a conversation with a host: which
// host, where it was reached, how long the attempt took and why it was
// left, or that the call stays with it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "transport/exchange_steps.h"

namespace qorcat::dialog {

struct HostAttemptFacts {
  std::string_view host;
  int port = 0;
  std::size_t number = 1;  // from 1
  std::size_t count = 1;   // of the hosts that may be tried
  std::chrono::milliseconds took{0};
  int result = 0;
  const transport::ExchangeSteps* steps = nullptr;  // null: not recorded
};

// "host 1 of 2: 127.0.0.2 port 6002 (address 127.0.0.2), left after 5003
// ms: no connection", or "..., the call stays with it".
std::string HostAttemptNote(const HostAttemptFacts& facts);

// Why an attempt whose result means nothing was sent was left.
std::string WhyHostWasLeft(int result, const transport::ExchangeSteps* steps);

}  // namespace qorcat::dialog
