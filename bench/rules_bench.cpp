// A rule download of 10,000 blocks on loopback through the library, against
// a bare TLS ping-pong of the same blocks and acknowledgements written
// directly on OpenSSL, served by the same simulated host in the same run.
// The goal: the download reaches at least 0.9 of the ping-pong's blocks per
// second, and resident memory grows by less than 1 MiB over a download.
//
// Two kinds of blocks: records, each stored as a file (in /dev/shm when it
// exists, so that the disk's flush time does not stand in for the library's;
// QORCAT_BENCH_RULES_DIR names another directory), and failed blocks, which
// store nothing and show the conversation's own cost.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "direct_conversation.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "qorcatssl.h"
#include "rules/completion_message.h"
#include "rules/rule_download.h"
#include "rules/rule_download_layout.h"

namespace {

using qorcat::hostsim::HostSimulator;
using qorcat::hostsim::RuleBlock;
using qorcat::hostsim::RuleDownloadPlan;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlocks = 10000;
// Data characters of each record: a block of about 1,100 bytes.
constexpr std::size_t kRecordDataSize = 1000;
constexpr std::size_t kConfirmationSize = 5;

// The protocol's waits without the pause after the handshake, which both
// sides would spend alike.
qorcat::transport::ExchangeSettings Settings() {
  qorcat::transport::ExchangeSettings settings;
  settings.timing.pauseMs = 0;
  return settings;
}

std::vector<unsigned char> Request() {
  std::vector<unsigned char> request(256);
  const std::string_view fields[] = {"M1", "20260101", "0"};
  const auto length = qorcat::framing::BuildMessage(
      request, {"BENCH001", ' ', "0000", "RULE", "RU"}, fields);
  request.resize(length.value_or(0));
  return request;
}

// The directory the records are stored in, removed with its files when
// the program ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::filesystem::path base = "/dev/shm";
    if (const char* chosen = std::getenv("QORCAT_BENCH_RULES_DIR")) {
      base = chosen;
    } else if (!std::filesystem::is_directory(base)) {
      base = std::filesystem::temp_directory_path();
    }
    path_ =
        (base / ("qorcat-rules-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& RulesDirectory() {
  static const ScratchDirectory directory;
  return directory.path();
}

// A host serving kBlocks copies of one block (a record, or a failed block
// carrying the same record), without recording the acknowledgements.
HostSimulator& Host(bool failedBlocks) {
  auto start = [](bool failed) {
    RuleBlock block;
    block.name = "BENCH_RULES.DAT";
    block.data = std::string(kRecordDataSize, 'r');
    if (failed) block.replyCode = "0001";
    block.repeat = kBlocks;
    auto plan = std::make_shared<RuleDownloadPlan>();
    plan->blocks = {block};
    plan->recordReceived = false;
    auto host = std::make_unique<HostSimulator>(
        qorcat::hostsim::RuleDownloadConversation(plan));
    if (!host->Start()) std::abort();
    return host;
  };
  static const auto records = start(false);
  static const auto failed = start(true);
  return failedBlocks ? *failed : *records;
}

int LibraryDownload(int port) {
  auto request = Request();
  std::array<unsigned char, QORCAT_COMPLETION_SIZE> completion{};
  const std::string& directory = RulesDirectory();
  return qorcat::rules::RuleDownloadVia(
      "127.0.0.1", port,
      {request.data(), static_cast<int>(request.size()), directory.c_str(),
       completion.data()},
      Settings());
}

// --- The bare ping-pong ----------------------------------------------------

// A completion message the host accepts, built before any timing starts.
const std::array<std::uint8_t, qorcat::rules::kCompletionBufferSize>&
Completion() {
  static const auto completion = [] {
    std::array<std::uint8_t, qorcat::rules::kCompletionBufferSize> buffer{};
    qorcat::rules::BuildCompletionMessage(Request(), {}, {}, buffer);
    return buffer;
  }();
  return completion;
}

int PingPong(SSL* connection) {
  const auto request = Request();
  std::array<std::uint8_t, 5> ready{};
  if (SSL_read(connection, ready.data(), ready.size()) <= 0 ||
      ready[1] != 0x05) {
    return QORCAT_NO_READY_SIGNAL;
  }
  SSL_write(connection, request.data(), static_cast<int>(request.size()));
  const std::array<std::uint8_t, 5> ack{6, 6, 6, 6, 6};
  std::array<std::uint8_t, qorcat::rules::kBlockSize> block{};
  for (;;) {
    const int received = SSL_read(connection, block.data(), block.size());
    if (received <= 0) return QORCAT_INCOMPLETE;
    if (received >= 5 && std::equal(ack.begin(), ack.end(), block.begin())) {
      break;
    }
    if (SSL_write(connection, ack.data(), ack.size()) <= 0) {
      return QORCAT_INCOMPLETE;
    }
  }
  SSL_write(connection, Completion().data(),
            qorcat::rules::kCompletionMessageSize);
  std::array<std::uint8_t, kConfirmationSize> confirmation{};
  if (SSL_read(connection, confirmation.data(), confirmation.size()) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  return confirmation[1] == 0x1B ? QORCAT_OK : QORCAT_INCOMPLETE;
}

int BareDownload(int port) {
  return qorcat::bench::OverLoopbackTls(
      port, Settings().timing.longTimeoutMs,
      [](SSL* connection, int) { return PingPong(connection); });
}

// --- Resident memory ---------------------------------------------------------

// A "VmRSS" or "VmHWM" line of /proc/self/status, in KiB (-1: unknown).
long StatusKib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = -1;
  while (status >> name) {
    if (name == key + ":") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// Starts the peak resident size afresh from the current one; false when
// the kernel does not offer that.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// --- Benchmarks --------------------------------------------------------------

template <int (*Download)(int), bool kFailedBlocks>
void BM_Download(benchmark::State& state) {
  const int port = Host(kFailedBlocks).port();
  for (auto _ : state) {
    if (Download(port) != QORCAT_OK) {
      state.SkipWithError("download did not complete");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kBlocks));
}
BENCHMARK(BM_Download<LibraryDownload, false>)
    ->Name("RuleDownload")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Download<BareDownload, false>)
    ->Name("RuleDownloadPingPong")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Both downloads alternately in every iteration, so that drift in the
// machine's load affects both alike. Counters: blocks per second of each,
// "ratio" = the library's blocks per second over the ping-pong's, and the
// largest growth of resident memory over one library download after a
// first one (at its end and at its peak), in KiB.
template <bool kFailedBlocks>
void BM_DownloadOverPingPong(benchmark::State& state) {
  const int port = Host(kFailedBlocks).port();
  // One download of each first: what the process sets up once (TLS
  // library state, the toolkit's first file) is not growth per download.
  if (LibraryDownload(port) != QORCAT_OK || BareDownload(port) != QORCAT_OK) {
    state.SkipWithError("download did not complete");
    return;
  }
  Clock::duration library{};
  Clock::duration bare{};
  long growth = 0;
  long peakGrowth = -1;
  for (auto _ : state) {
    const bool peakKnown = ResetPeakResident();
    const long before = StatusKib("VmRSS");
    const auto start = Clock::now();
    const int libraryResult = LibraryDownload(port);
    const auto middle = Clock::now();
    growth = std::max(growth, StatusKib("VmRSS") - before);
    if (peakKnown)
      peakGrowth = std::max(peakGrowth, StatusKib("VmHWM") - before);
    const auto resumed = Clock::now();
    const int bareResult = BareDownload(port);
    const auto end = Clock::now();
    if (libraryResult != QORCAT_OK || bareResult != QORCAT_OK) {
      state.SkipWithError("download did not complete");
      return;
    }
    library += middle - start;
    bare += end - resumed;
  }
  const auto perSecond = [&](Clock::duration total) {
    return static_cast<double>(kBlocks) *
           static_cast<double>(state.iterations()) /
           std::chrono::duration<double>(total).count();
  };
  state.counters["blocks_per_s"] = perSecond(library);
  state.counters["pingpong_blocks_per_s"] = perSecond(bare);
  state.counters["ratio"] = perSecond(library) / perSecond(bare);
  state.counters["rss_growth_kib"] = static_cast<double>(growth);
  state.counters["peak_growth_kib"] = static_cast<double>(peakGrowth);
}
BENCHMARK(BM_DownloadOverPingPong<false>)
    ->Name("RuleDownloadOverPingPong")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_DownloadOverPingPong<true>)
    ->Name("FailedBlocksOverPingPong")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
