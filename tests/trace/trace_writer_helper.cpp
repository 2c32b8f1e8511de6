// Traces approvals in a process of its own, for the test of two processes
// writing one trace file: runs its own simulated host on a free port and
// approves COUNT times through the traced worker, with the protocol's
// pauses off. The trace directory comes from QORCAT_TRACE_DIR. Exit status
// 0 when every approval completed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "approval/run_approval.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "support/test_dialog.h"
#include "transport/host_exchange.h"

int main(int argc, char** argv) {
  using namespace qorcat;
  if (argc != 2) return 2;
  const int count = std::atoi(argv[1]);
  hostsim::HostSimulator host(hostsim::StandardConversation());
  host.KeepRecords(false);
  if (!host.Start()) return 3;

  transport::ExchangeSettings settings;
  settings.timing.pauseMs = 0;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<unsigned char> request(256);
    const std::string_view fields[] = {"01", "0000", "4111111111111111=2512",
                                       "00", "1004"};
    request.resize(
        framing::BuildMessage(
            request, {"TERM0001", ' ', "0000", "D1      ", "D1"}, fields)
            .value_or(0));
    std::vector<unsigned char> response(transport::kResponseSize);
    const approval::ApprovalCall call{
        request.data(), static_cast<int>(request.size()), "", nullptr, 0,
        response.data()};
    const int result = testing::CallOnLoopback(
        host.port(),
        [&](auto& dialog) { return approval::RunApproval(dialog, call); },
        settings);
    if (result != QORCAT_OK) ++failures;
  }
  host.Stop();
  return failures == 0 ? 0 : 1;
}
