// An approval with the installation's trace on, against the same approval
// with it off, alternately in one run: what writing the record costs the
// cashier. Both go through the traced call as an export does, so the off
// side pays for reading the switch, as every call does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "alternating.h"
#include "approval/run_approval.h"
#include "disk_directory.h"
#include "framing/message_builder.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/host_simulator.h"
#include "loopback_call.h"
#include "qorcatssl.h"
#include "trace/call_trace.h"
#include "transport/host_exchange.h"

namespace {

using qorcat::hostsim::HostSimulator;

qorcat::hostsim::HostSimulator& TraceBenchHost() {
  static HostSimulator host(qorcat::hostsim::ApprovalConversation({}));
  static const bool started = host.Start();
  if (!started) std::abort();
  return host;
}

// The profile and the trace directory on the disk, so that both the serial
// number's flushes and the record's write are paid for.
const std::string& TraceDirectory() {
  static const std::string directory = [] {
    const std::string work = qorcat::bench::DiskDirectory();
    ::setenv("QORCATSSL_PROFILE", (work + "/QorCatSSL.INI").c_str(), 1);
    return work + "/trace";
  }();
  return directory;
}

int Approval(bool traced) {
  if (traced) {
    ::setenv("QORCAT_TRACE_DIR", TraceDirectory().c_str(), 1);
  } else {
    ::unsetenv("QORCAT_TRACE_DIR");
  }
  std::vector<unsigned char> request(256);
  const std::string_view fields[] = {
      "01", "0000", "9410000000001234=2512", "00", "000000001004", "0"};
  request.resize(qorcat::framing::BuildMessage(
                     request, {"BENCH001", ' ', "0000", "D1", "D1"}, fields)
                     .value_or(0));
  std::array<std::uint8_t, qorcat::transport::kResponseSize> response{};
  const qorcat::approval::ApprovalCall call{
      request.data(), static_cast<int>(request.size()), "", nullptr, 0,
      response.data()};
  const int port = TraceBenchHost().port();
  const int result = LoopbackCall(
      port, qorcat::transport::DefaultExchangeSettings(), [&](auto& dialog) {
        return qorcat::approval::RunApproval(dialog, call);
      });
  // The host finishes its side before the other approval starts, so
  // neither pays for the other's tear-down.
  TraceBenchHost().WaitUntilIdle(std::chrono::seconds(10));
  return result;
}

// Counters as in the other alternating benchmarks: ratio is the traced
// approval's time over the untraced one's.
void BM_TracedApprovalOverUntraced(benchmark::State& state) {
  TraceDirectory();
  state.SetLabel("trace: " + qorcat::bench::DescribeDiskDirectory());
  qorcat::bench::MeasureAlternately(
      state, [] { return Approval(true); }, [] { return Approval(false); });
  ::unsetenv("QORCAT_TRACE_DIR");
}
BENCHMARK(BM_TracedApprovalOverUntraced)
    ->Name("TracedApprovalOverUntraced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

// What the trace alone adds to a call: one record of an approval (request,
// response, the steps of one conversation) annotated and appended.
void BM_TraceRecordOfAnApproval(benchmark::State& state) {
  qorcat::trace::TraceSettings settings;
  settings.directory = TraceDirectory() + "-records";
  std::vector<unsigned char> request(256);
  const std::string_view fields[] = {
      "01", "0000", "9410000000001234=2512", "00", "000000001004", "0"};
  request.resize(qorcat::framing::BuildMessage(
                     request, {"BENCH001", ' ', "0000", "D1", "D1"}, fields)
                     .value_or(0));
  for (auto _ : state) {
    qorcat::trace::CallTrace callTrace(settings, "Qor_Approval", 6002);
    callTrace.Message("request", request);
    qorcat::transport::ExchangeSteps* steps =
        callTrace.Conversation("approval");
    for (std::size_t step = 0; step < qorcat::transport::kExchangeStepCount;
         ++step) {
      steps->Reach(static_cast<qorcat::transport::ExchangeStep>(step));
    }
    callTrace.Message("response", request, qorcat::trace::MessageForm::kStream);
    callTrace.Finish(QORCAT_OK);
  }
}
BENCHMARK(BM_TraceRecordOfAnApproval)
    ->Name("TraceRecordOfAnApproval")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace
