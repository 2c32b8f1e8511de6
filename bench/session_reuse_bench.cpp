// Approvals over a slow link: the library resumes its TLS session with a
// host it already trusts, while the bare OpenSSL client makes a full
// handshake every time. Against a TLS 1.2 host and a TLS 1.3 host, both
// resuming as a real host does, behind a relay that adds a fixed delay
// each way (round trips of 0, 20, 40 and 100 ms). The two conversations
// alternate; from the second approval on (one is made before measuring).
// Counters: library_ms, direct_ms, ratio, saved_ms (direct - library),
// and the process's CPU time per conversation of each (client and host
// together: both run in this process).
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "delay_relay.h"
#include "direct_conversation.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "transport/host_exchange.h"

namespace {

using qorcat::hostsim::HostSimulator;
using qorcat::transport::kResponseSize;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
const std::vector<std::uint8_t> kRequest(300, 0x41);

HostSimulator& ResumingHost(int version) {
  static std::map<int, std::unique_ptr<HostSimulator>> hosts;
  auto& host = hosts[version];
  if (!host) {
    host = std::make_unique<HostSimulator>(
        qorcat::hostsim::StandardConversation());
    host->SetTls({version, ""});
    host->SetSessionReuse(true);
    host->KeepRecords(false);
    if (!host->Start()) std::abort();
  }
  return *host;
}

double ProcessCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

struct Side {
  Clock::duration wall{};
  double cpuUs = 0;

  template <typename Conversation>
  bool Run(Conversation conversation) {
    const auto start = Clock::now();
    const double cpu = ProcessCpuUs();
    const bool completed = conversation() == QORCAT_OK;
    cpuUs += ProcessCpuUs() - cpu;
    wall += Clock::now() - start;
    return completed;
  }
};

void BM_ResumedOverFull(benchmark::State& state) {
  const int version = state.range(0) == 12 ? TLS1_2_VERSION : TLS1_3_VERSION;
  const HostSimulator& host = ResumingHost(version);
  const qorcat::bench::DelayRelay relay(
      host.port(), std::chrono::milliseconds(state.range(1) / 2));
  std::array<std::uint8_t, kResponseSize> response{};
  const qorcat::transport::ExchangeSettings settings{};
  const auto library = [&] {
    return qorcat::transport::HostExchange(kLoopback, relay.port(), kRequest,
                                           {}, response, settings);
  };
  const auto direct = [&] {
    return qorcat::bench::DirectConversation(relay.port(), kRequest, {},
                                             response, settings.timing);
  };
  if (library() != QORCAT_OK) {
    state.SkipWithError("the first approval did not complete");
    return;
  }
  Side resumed;
  Side full;
  for (auto _ : state) {
    if (!resumed.Run(library) || !full.Run(direct)) {
      state.SkipWithError("conversation did not complete");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  const auto ms = [n](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / n;
  };
  state.counters["library_ms"] = ms(resumed.wall);
  state.counters["direct_ms"] = ms(full.wall);
  state.counters["ratio"] = ms(resumed.wall) / ms(full.wall);
  state.counters["saved_ms"] = ms(full.wall) - ms(resumed.wall);
  state.counters["library_cpu_us"] = resumed.cpuUs / n;
  state.counters["direct_cpu_us"] = full.cpuUs / n;
}
BENCHMARK(BM_ResumedOverFull)
    ->Name("ResumedOverFullHandshake")
    ->ArgNames({"tls", "rtt_ms"})
    ->ArgsProduct({{12, 13}, {0, 20, 40, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12);

}  // namespace
