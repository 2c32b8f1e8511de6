// A call's trace record of a conversation whose host certificate chain was
// refused: the handshake is where it stopped, and the record says why.
#include "trace/call_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "qorcatssl.h"
#include "support/temp_dir.h"
#include "trace/day_files.h"
#include "trace/trace_file.h"

namespace qorcat::trace {
namespace {

TEST(CallTrace, RefusedChainIsNamedWhereTheHandshakeStopped) {
  testing::TempDir dir;
  const TraceSettings settings{dir.File("trace"), 14, 100000};
  CallTrace trace(settings, "Qor_Approval", 6002);
  transport::ExchangeSteps* steps = trace.Conversation("approval");
  ASSERT_NE(steps, nullptr);
  steps->Reach(transport::ExchangeStep::kConnected);
  transport::SetTlsName(steps->chainRefusal, "weak signature");
  trace.Finish(QORCAT_NO_READY_SIGNAL);

  std::ifstream in(settings.directory + "/" + DayFileName(platform::Today()),
                   std::ios::binary);
  const std::string record{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(record.find("  connected "), std::string::npos) << record;
  EXPECT_NE(record.find("  stopped at: TLS handshake, host certificate "
                        "refused: weak signature\n"),
            std::string::npos)
      << record;
}

}  // namespace
}  // namespace qorcat::trace
