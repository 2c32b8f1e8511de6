// A complete approval on loopback (with a "B" signature, with a "C"
// signature and without one), against the same conversation written
// directly on OpenSSL with the same pauses; and 1,000 approvals in a row,
// watching descriptors, resident memory and the serial numbers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "alternating.h"
#include "approval/run_approval.h"
#include "approval/serial_number.h"
#include "approval/signature_block.h"
#include "direct_conversation.h"
#include "disk_directory.h"
#include "framing/message_builder.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/host_simulator.h"
#include "loopback_call.h"
#include "platform/private_profile.h"
#include "qorcatssl.h"

namespace {

using qorcat::hostsim::HostSimulator;
using qorcat::transport::kResponseSize;

// Each run of BM_ApprovalsInARow makes exactly this many approvals, one warm-up plus 999 in the
// loop, and the serial log must hold exactly this many entries.
constexpr int kApprovalsInARow = 1000;
// The serial number written to the profile before the run; the host must then see 9990, 9991 and
// so on, with kLastSerialNumber followed by 1.
constexpr int kFirstSerialInARow = 9990;

// A profile of the benchmark's own, so the user's serial number is left
// alone; on the disk, so that drawing a number pays for its flushes.
const qorcat::platform::PrivateProfile& Profile() {
  // The lambda runs only once, on the first call, so the environment variable is set before the
  // first approval reads its settings and stays the same afterwards.
  static const std::string path = [] {
    const std::string file = qorcat::bench::DiskDirectory() + "/QorCatSSL.INI";
    ::setenv("QORCATSSL_PROFILE", file.c_str(), 1);
    return file;
  }();
  static const qorcat::platform::PrivateProfile profile(path);
  return profile;
}

HostSimulator& Host() {
  static HostSimulator host(qorcat::hostsim::ApprovalConversation({}));
  static const bool started = host.Start();
  // Every benchmark here shares this simulator, so a failed start ends the program instead of
  // timing failures.
  if (!started) std::abort();
  return host;
}

std::vector<unsigned char> Request() {
  std::vector<unsigned char> request(256);
  const std::string_view fields[] = {
      "01", "0000", "9410000000001234=2512", "00", "000000001004", "0"};
  const auto length = qorcat::framing::BuildMessage(
      request, {"BENCH001", ' ', "0000", "D1", "D1"}, fields);
  // Without a length from BuildMessage, value_or(0) leaves the request empty.
  request.resize(length.value_or(0));
  return request;
}

const std::string kSignaturePath = QORCAT_SAMPLE_SIGNATURE_BMP;

std::vector<std::uint8_t> SignatureBitmap() {
  std::ifstream file(kSignaturePath, std::ios::binary);
  // Reads the whole file as bytes; a missing file yields an empty bitmap.
  return {std::istreambuf_iterator<char>(file), {}};
}

// One approval through the library; signatureType and signature as the
// POS program passes them (no signature: an empty span).
int LibraryApprovalWith(int port,
                        std::span<std::uint8_t, kResponseSize> response,
                        const char* signatureType,
                        std::span<const std::uint8_t> signature) {
  // Called first so that QORCATSSL_PROFILE names the benchmark's file before LoopbackCall reads
  // the installation settings.
  Profile();
  auto request = Request();
  const qorcat::approval::ApprovalCall call{
      request.data(),   static_cast<int>(request.size()),   signatureType,
      signature.data(), static_cast<int>(signature.size()), response.data()};
  return LoopbackCall(port, qorcat::transport::DefaultExchangeSettings(),
                      [&](auto& dialog) {
                        return qorcat::approval::RunApproval(dialog, call);
                      });
}

int LibraryApproval(int port, std::span<std::uint8_t, kResponseSize> response) {
  // For a "B" signature the bytes passed are the characters of the bitmap's path, without a
  // terminating zero, not the image itself.
  return LibraryApprovalWith(
      port, response, "B",
      {reinterpret_cast<const std::uint8_t*>(kSignaturePath.data()),
       kSignaturePath.size()});
}

// The bytes the library sends, made once: the direct conversation pays
// only for the conversation.
struct PreparedApproval {
  std::vector<unsigned char> request = Request();
  std::array<std::uint8_t, qorcat::approval::kSignatureBlockBufferSize> block{};
  int blockLength = 0;
};

const PreparedApproval& Prepared() {
  // Built once, outside any timed section: a header of spaces and a "C" block holding the bitmap,
  // with blockLength set by BuildSignatureBlock.
  static const PreparedApproval prepared = [] {
    PreparedApproval p;
    const std::vector<std::uint8_t> image = SignatureBitmap();
    std::array<char, qorcat::approval::kSignatureHeaderSize> header{};
    header.fill(' ');
    qorcat::approval::BuildSignatureBlock(p.block, p.blockLength, header, 'C',
                                          image);
    return p;
  }();
  return prepared;
}

int DirectApproval(int port, std::span<std::uint8_t, kResponseSize> response) {
  const auto& prepared = Prepared();
  // Only the first blockLength bytes of the fixed-size block are sent as the trailer.
  return qorcat::bench::DirectConversation(
      port, prepared.request,
      std::span<const std::uint8_t>(prepared.block)
          .first(static_cast<std::size_t>(prepared.blockLength)),
      response);
}

void BM_ApprovalOverDirect(benchmark::State& state) {
  std::array<std::uint8_t, kResponseSize> response{};
  // Host() is static, so after its first call each lambda only fetches the same port; both
  // conversations write into one response buffer.
  qorcat::bench::MeasureAlternately(
      state, [&] { return LibraryApproval(Host().port(), response); },
      [&] { return DirectApproval(Host().port(), response); });
}
BENCHMARK(BM_ApprovalOverDirect)
    ->Name("ApprovalWithSignatureOverDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);

// The same pair without a signature, and with a "C" signature (the bitmap
// in memory), the profile on the disk. Counters: ratio and extra_us, the
// library's time over the direct conversation's and what it adds.
void BM_PlainApprovalOverDirect(benchmark::State& state) {
  state.SetLabel("profile: " + qorcat::bench::DescribeDiskDirectory());
  std::array<std::uint8_t, kResponseSize> response{};
  const auto& prepared = Prepared();
  qorcat::bench::MeasureAlternately(
      state,
      [&] { return LibraryApprovalWith(Host().port(), response, "", {}); },
      [&] {
        // An empty trailer makes DirectConversation send the acknowledgement and expect the short
        // confirmation, like the library call without a signature.
        return qorcat::bench::DirectConversation(
            Host().port(), prepared.request, {}, response);
      });
}
BENCHMARK(BM_PlainApprovalOverDirect)
    ->Name("ApprovalOverDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

void BM_CSignatureApprovalOverDirect(benchmark::State& state) {
  state.SetLabel("profile: " + qorcat::bench::DescribeDiskDirectory());
  std::array<std::uint8_t, kResponseSize> response{};
  // Read once before timing, so the library is timed on a bitmap already in memory.
  const std::vector<std::uint8_t> bitmap = SignatureBitmap();
  qorcat::bench::MeasureAlternately(
      state,
      [&] { return LibraryApprovalWith(Host().port(), response, "C", bitmap); },
      [&] { return DirectApproval(Host().port(), response); });
}
BENCHMARK(BM_CSignatureApprovalOverDirect)
    ->Name("ApprovalWithCSignatureOverDirect")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

int OpenDescriptors() {
  int count = 0;
  // Each entry of /proc/self/fd is one open descriptor; the iterator's own is counted too, alike
  // at start and end, so the counts compare.
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  // statm's first two fields are total and resident size in pages; e.g. 3,000 resident pages of
  // 4,096 bytes give 3,000 × 4 = 12,000 KiB.
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The serial number each approval carried, as the host saw it.
struct SerialLog {
  // The log is filled by the simulator's observer and read by the benchmark thread at its end; the
  // mutex guards the vector between them.
  std::mutex mutex;
  std::vector<int> serials;
};

bool StrictlySequentialWithWrap(const std::vector<int>& serials, int first) {
  int expected = first;
  for (const int serial : serials) {
    if (serial != expected) return false;
    // After kLastSerialNumber the expected number starts again at 1; any gap, repeat or reordering
    // returns false.
    expected =
        expected == qorcat::approval::kLastSerialNumber ? 1 : expected + 1;
  }
  return true;
}

void BM_ApprovalsInARow(benchmark::State& state) {
  SerialLog log;
  HostSimulator host(qorcat::hostsim::ApprovalConversation({}));
  host.KeepRecords(false);
  host.SetConversationObserver([&log](const auto& conversation) {
    // The serial number is the four characters at offsets 28 to 31 of what the host received;
    // shorter messages log nothing.
    if (conversation.received.size() < 32) return;
    const std::string serial(conversation.received.begin() + 28,
                             conversation.received.begin() + 32);
    std::lock_guard lock(log.mutex);
    // atoi turns the four characters into a number, e.g. "9990" into 9990, and yields 0 for
    // non-digits.
    log.serials.push_back(std::atoi(serial.c_str()));
  });
  if (!host.Start()) std::abort();
  std::array<std::uint8_t, kResponseSize> response{};
  for (auto _ : state) {
    // Resets the stored serial number before the run, so the host's sequence starts at
    // kFirstSerialInARow.
    Profile().WriteString(qorcat::approval::kSettingsSection,
                          qorcat::approval::kSerialNumberKey,
                          std::to_string(kFirstSerialInARow));
    LibraryApproval(host.port(), response);  // warm-up: first allocations
    // Counted after the warm-up, which is also the first of the kApprovalsInARow approvals the log
    // expects, so one-time allocations do not show as growth.
    const int descriptorsAtStart = OpenDescriptors();
    const long residentAtStart = ResidentKilobytes();
    for (int i = 1; i < kApprovalsInARow; ++i) {
      if (LibraryApproval(host.port(), response) != QORCAT_OK) {
        state.SkipWithError("approval did not complete");
        return;
      }
      // At i = 500 of 1,000, a middle sample of resident memory is taken.
      if (i == kApprovalsInARow / 2) {
        state.counters["resident_kb_half"] =
            static_cast<double>(ResidentKilobytes());
      }
    }
    // Waits up to 30 seconds for the host to have observed all approvals, so the serial log is
    // complete before it is read.
    host.WaitForConversations(kApprovalsInARow, std::chrono::seconds(30));
    state.counters["descriptors_start"] = descriptorsAtStart;
    state.counters["descriptors_end"] = OpenDescriptors();
    state.counters["resident_kb_start"] = static_cast<double>(residentAtStart);
    state.counters["resident_kb_end"] =
        static_cast<double>(ResidentKilobytes());
  }
  std::lock_guard lock(log.mutex);
  // Reported as 1 only when exactly kApprovalsInARow serials arrived in order from
  // kFirstSerialInARow; otherwise 0.
  state.counters["serials_sequential"] =
      log.serials.size() == kApprovalsInARow &&
      StrictlySequentialWithWrap(log.serials, kFirstSerialInARow);
}
BENCHMARK(BM_ApprovalsInARow)
    ->Name("ApprovalsInARow")
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
