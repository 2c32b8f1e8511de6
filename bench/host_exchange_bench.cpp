// One complete host conversation on loopback: through HostExchange, and the
// same conversation written directly on OpenSSL with the same steps and
// pauses. The paired benchmark reports both and their ratio (library time
// over direct time); the library's layers should cost next to nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <thread>
#include <vector>

#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "transport/host_exchange.h"

namespace {

using qorcat::hostsim::HostSimulator;
using qorcat::transport::ExchangeSettings;
using qorcat::transport::kResponseSize;
using Clock = std::chrono::steady_clock;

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

void SetTimeouts(int descriptor, int milliseconds) {
  timeval timeout{};
  timeout.tv_sec = milliseconds / 1000;
  timeout.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The same conversation on plain OpenSSL: its socket BIO, a blocking
// connect, the same time-outs and the same 50 ms pause.
int DirectConversation(std::span<std::uint8_t, kResponseSize> response) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) return QORCAT_NO_CONNECTION;
  SetTimeouts(descriptor, kSettings.timing.longTimeoutMs);
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_port = htons(static_cast<std::uint16_t>(Host().port()));
  host.sin_addr.s_addr = inet_addr(kLoopback);
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&host),
                sizeof host) != 0) {
    ::close(descriptor);
    return QORCAT_NO_CONNECTION;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* connection = SSL_new(context);
  SSL_set_fd(connection, descriptor);
  SSL_connect(connection);
  std::this_thread::sleep_for(
      std::chrono::milliseconds(kSettings.timing.pauseMs));

  int result = QORCAT_NO_READY_SIGNAL;
  SetTimeouts(descriptor, kSettings.timing.shortTimeoutMs);
  std::array<std::uint8_t, 5> ready{};
  if (SSL_read(connection, ready.data(), ready.size()) > 0 &&
      ready[1] == 0x05) {
    result = QORCAT_INCOMPLETE;
    SSL_write(connection, kRequest.data(), static_cast<int>(kRequest.size()));
    SetTimeouts(descriptor, kSettings.timing.longTimeoutMs);
    if (SSL_read(connection, response.data(), kResponseSize) > 0) {
      const std::array<std::uint8_t, 5> ack{6, 6, 6, 6, 6};
      std::array<std::uint8_t, 10> confirmation{};
      if (SSL_write(connection, ack.data(), ack.size()) > 0) {
        SetTimeouts(descriptor, kSettings.timing.shortTimeoutMs);
        if (SSL_read(connection, confirmation.data(), 5) > 0 &&
            confirmation[1] == 0x1B) {
          result = QORCAT_OK;
        }
      }
    }
  }
  SSL_shutdown(connection);
  SSL_free(connection);
  SSL_CTX_free(context);
  ::close(descriptor);
  ERR_clear_error();
  return result;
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
  Clock::duration library{};
  Clock::duration direct{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int libraryResult = LibraryConversation(response);
    const auto middle = Clock::now();
    const int directResult = DirectConversation(response);
    const auto end = Clock::now();
    if (libraryResult != QORCAT_OK || directResult != QORCAT_OK) {
      state.SkipWithError("conversation did not complete");
      break;
    }
    library += middle - start;
    direct += end - middle;
  }
  const auto toMs = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && direct.count() > 0) {
    state.counters["library_ms"] = toMs(library) / iterations;
    state.counters["direct_ms"] = toMs(direct) / iterations;
    state.counters["ratio"] = toMs(library) / toMs(direct);
  }
}
BENCHMARK(BM_LibraryOverDirect)
    ->Name("HostExchangeOverDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

}  // namespace
