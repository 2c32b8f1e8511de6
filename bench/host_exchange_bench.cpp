// One complete host conversation on loopback: through HostExchange, and the
// same conversation written directly on OpenSSL with the same steps and
// pauses. The paired benchmark reports both and their ratio (library time
// over direct time); the library's layers should cost next to nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "alternating.h"
#include "direct_conversation.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "transport/host_exchange.h"

namespace {

using qorcat::hostsim::HostSimulator;
using qorcat::transport::ExchangeSettings;
using qorcat::transport::kResponseSize;

constexpr char kLoopback[] = "127.0.0.1";
// A request of a typical approval's size.
const std::vector<std::uint8_t> kRequest(300, 0x41);

// The protocol's waits and pauses, without certificate verification (the
// simulated host's certificate is made at run time).
const ExchangeSettings kSettings{};

HostSimulator& Host() {
  static HostSimulator host(qorcat::hostsim::StandardConversation());
  static const bool started = host.Start();
  if (!started) std::abort();
  return host;
}

int LibraryConversation(std::span<std::uint8_t, kResponseSize> response) {
  return qorcat::transport::HostExchange(kLoopback, Host().port(), kRequest, {},
                                         response, kSettings);
}

int DirectConversation(std::span<std::uint8_t, kResponseSize> response) {
  return qorcat::bench::DirectConversation(Host().port(), kRequest, {},
                                           response, kSettings.timing);
}

template <int (*Conversation)(std::span<std::uint8_t, kResponseSize>)>
void BM_Conversation(benchmark::State& state) {
  std::array<std::uint8_t, kResponseSize> response{};
  for (auto _ : state) {
    if (Conversation(response) != QORCAT_OK) {
      state.SkipWithError("conversation did not complete");
      break;
    }
  }
}
BENCHMARK(BM_Conversation<LibraryConversation>)
    ->Name("HostExchange")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Conversation<DirectConversation>)
    ->Name("DirectOpenSsl")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both conversations alternately, so that drift in the machine's load
// affects both alike. Counters: mean milliseconds of each, and their ratio.
void BM_LibraryOverDirect(benchmark::State& state) {
  std::array<std::uint8_t, kResponseSize> response{};
  qorcat::bench::MeasureAlternately(
      state, [&] { return LibraryConversation(response); },
      [&] { return DirectConversation(response); });
}
BENCHMARK(BM_LibraryOverDirect)
    ->Name("HostExchangeOverDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

}  // namespace
