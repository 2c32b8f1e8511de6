// A rule download of 10,000 blocks on loopback through the library, against
// a bare TLS ping-pong of the same blocks and acknowledgements written
// directly on OpenSSL, served by the same simulated host in the same run.
// The goal: the download reaches at least 0.9 of the ping-pong's blocks per
// second, and resident memory grows by less than 1 MiB over a download.
//
// On the disk, each stored file is measured against its floor: one durable
// file write of the same size (temporary file, flush, rename, flush of the
// directory), timed in the same run.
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
#include "disk_directory.h"
#include "framing/control_bytes.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "loopback_call.h"
#include "platform/file_io.h"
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

// The directory the records are stored in: /dev/shm when it exists, so
// that the disk's flush time does not stand in for the library's.
std::string RulesBase() {
  if (const char* chosen = std::getenv("QORCAT_BENCH_RULES_DIR")) return chosen;
  if (std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

const std::string& RulesDirectory() {
  static const qorcat::bench::OwnDirectory directory(RulesBase(),
                                                     "qorcat-rules-bench-");
  return directory.path();
}

// A host serving kBlocks copies of one block (a record, or a failed block
// carrying the same record), without recording the acknowledgements.
std::unique_ptr<HostSimulator> StartHost(bool failed, std::size_t blocks) {
  RuleBlock block;
  block.name = "BENCH_RULES.DAT";
  block.data = std::string(kRecordDataSize, 'r');
  if (failed) block.replyCode = "0001";
  block.repeat = blocks;
  auto plan = std::make_shared<RuleDownloadPlan>();
  plan->blocks = {block};
  plan->recordReceived = false;
  auto host = std::make_unique<HostSimulator>(
      qorcat::hostsim::RuleDownloadConversation(plan));
  if (!host->Start()) std::abort();
  return host;
}

HostSimulator& Host(bool failedBlocks) {
  static const auto records = StartHost(false, kBlocks);
  static const auto failed = StartHost(true, kBlocks);
  return failedBlocks ? *failed : *records;
}

int LibraryDownloadInto(int port, const std::string& directory) {
  auto request = Request();
  std::array<unsigned char, QORCAT_COMPLETION_SIZE> completion{};
  const qorcat::rules::RuleDownloadCall call{
      request.data(), static_cast<int>(request.size()), directory.c_str(),
      completion.data()};
  return LoopbackCall(port, Settings(), [&](auto& dialog) {
    return qorcat::rules::RuleDownload(dialog, call);
  });
}

int LibraryDownload(int port) {
  return LibraryDownloadInto(port, RulesDirectory());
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
      ready[1] != qorcat::framing::kEnq) {
    return QORCAT_NO_READY_SIGNAL;
  }
  SSL_write(connection, request.data(), static_cast<int>(request.size()));
  const auto& ack = qorcat::framing::kAcknowledgement;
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
  std::array<std::uint8_t, qorcat::framing::kConfirmationSize> confirmation{};
  if (SSL_read(connection, confirmation.data(), confirmation.size()) <= 0) {
    return QORCAT_INCOMPLETE;
  }
  return confirmation[qorcat::framing::kConfirmationEscIndex] ==
                 qorcat::framing::kEsc
             ? QORCAT_OK
             : QORCAT_INCOMPLETE;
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

// --- Storing on the disk
// ------------------------------------------------------

// Blocks of a download stored on the disk: enough to average the flushes,
// few enough for a short run.
constexpr std::size_t kDiskBlocks = 200;

// The cost of storing one file: a download of kDiskBlocks records into a
// directory on the disk, less the same download of failed blocks (which
// store nothing), per block; against kDiskBlocks durable writes of a file
// of the record's size, per write. The three run in turn in every
// iteration. Counters: per_file_us, floor_us and ratio (goal <= 1.2).
void BM_StoredFileOverDurableWrite(benchmark::State& state) {
  state.SetLabel("files: " + qorcat::bench::DescribeDiskDirectory());
  static const auto records = StartHost(false, kDiskBlocks);
  static const auto failed = StartHost(true, kDiskBlocks);
  const std::string directory = qorcat::bench::DiskDirectory() + "/rules";
  const std::string floorFile = qorcat::bench::DiskDirectory() + "/floor.dat";
  const std::string content(kRecordDataSize, 'r');
  std::filesystem::create_directories(directory);
  Clock::duration storing{};
  Clock::duration notStoring{};
  Clock::duration floor{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const int stored = LibraryDownloadInto(records->port(), directory);
    const auto middle = Clock::now();
    const int notStored = LibraryDownloadInto(failed->port(), directory);
    const auto floorStart = Clock::now();
    bool written = true;
    for (std::size_t i = 0; i < kDiskBlocks; ++i) {
      written =
          qorcat::platform::WriteFileAtomically(floorFile, content) && written;
    }
    const auto end = Clock::now();
    if (stored != QORCAT_OK || notStored != QORCAT_OK || !written) {
      state.SkipWithError("download or durable write failed");
      return;
    }
    storing += middle - start;
    notStoring += floorStart - middle;
    floor += end - floorStart;
  }
  const double perBlock = static_cast<double>(kDiskBlocks) *
                          static_cast<double>(state.iterations());
  const auto us = [&](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / perBlock;
  };
  state.counters["per_file_us"] = us(storing) - us(notStoring);
  state.counters["floor_us"] = us(floor);
  state.counters["ratio"] = (us(storing) - us(notStoring)) / us(floor);
}
BENCHMARK(BM_StoredFileOverDurableWrite)
    ->Name("StoredFileOverDurableWrite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
