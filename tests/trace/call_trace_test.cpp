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

// What today's trace file holds.
std::string TodaysRecords(const TraceSettings& settings) {
  std::ifstream in(settings.directory + "/" + DayFileName(platform::Today()),
                   std::ios::binary);
  // A day file that does not exist leaves the stream unopened, and the iterators then read
  // nothing, so the result is an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CallTrace, RefusedChainIsNamedWhereTheHandshakeStopped) {
  testing::TempDir dir;
  // The day files are kept 14 days, and each is limited to 100000 bytes, far more than one record
  // needs, so the record is never cut short by the full line.
  const TraceSettings settings{dir.File("trace"), 14, 100000};
  CallTrace trace(settings, "Qor_Approval", 6002);
  transport::ExchangeSteps* steps = trace.Conversation("approval");
  ASSERT_NE(steps, nullptr);
  steps->Reach(transport::ExchangeStep::kConnected);
  // The chain refusal is set after kConnected and kHandshakeDone is never reached, so the record
  // has to name the handshake as the step where the call stopped.
  transport::SetTlsName(steps->chainRefusal, "weak signature");
  trace.Finish(QORCAT_NO_READY_SIGNAL);

  const std::string record = TodaysRecords(settings);
  EXPECT_NE(record.find("  connected "), std::string::npos) << record;
  EXPECT_NE(record.find("  stopped at: TLS handshake, host certificate "
                        "refused: weak signature\n"),
            std::string::npos)
      << record;
}

// The handshake line says how far the host is trusted.
TEST(CallTrace, HandshakeLineSaysHowTheHostWasTrusted) {
  // The four rows cover every combination of the two trust flags.
  const struct {
    bool verified;
    bool pinMatched;
    const char* says;
  } cases[] = {
      {false, false, "certificate not verified\n"},
      {true, false, "verified against the CA file\n"},
      {false, true, "pin matched\n"},
      {true, true, "verified against the CA file, pin matched\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // Each case gets a fresh directory, so a line left by an earlier case can never satisfy a
    // later case's find.
    testing::TempDir dir;
    const TraceSettings settings{dir.File("trace"), 14, 100000};
    CallTrace trace(settings, "Qor_Approval", 6002);
    transport::ExchangeSteps* steps = trace.Conversation("approval");
    ASSERT_NE(steps, nullptr);
    steps->Reach(transport::ExchangeStep::kConnected);
    transport::SetTlsName(steps->tlsProtocol, "TLSv1.3");
    transport::SetTlsName(steps->tlsCipher, "TLS_AES_128_GCM_SHA256");
    steps->certificateVerified = c.verified;
    steps->pinMatched = c.pinMatched;
    steps->Reach(transport::ExchangeStep::kHandshakeDone);
    trace.Finish(QORCAT_NO_READY_SIGNAL);

    const std::string record = TodaysRecords(settings);
    // The expected line is built from the protocol and cipher set above, then "full handshake",
    // then the case's own wording.
    const std::string expected =
        std::string("TLSv1.3 TLS_AES_128_GCM_SHA256, full handshake, ") +
        c.says;
    EXPECT_NE(record.find(expected), std::string::npos) << record;
  }
}

}  // namespace
}  // namespace qorcat::trace
