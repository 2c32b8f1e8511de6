// The trace through the exports: what a record holds for each kind of
// approval conversation, what it never holds, and that a trace which
// cannot be written changes nothing of the call.
#include <filesystem>
#include <string>
#include <vector>

#include "exports_fixture.h"
#include "support/monochrome_bmp.h"
#include "support/trace_files.h"

namespace qorcat {
namespace {

using testing::AllTraceText;
using testing::Contains;
using testing::TraceRecords;

constexpr char kAccountDigits[] = "9411000012345678";

class TraceTest : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    ::setenv("QORCAT_TRACE_DIR", traceDir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QORCAT_TRACE_DIR");
    QorCat_SetNoticeHandler(nullptr, nullptr);
    ExportsTest::TearDown();
  }

  // The one record the trace holds.
  std::string OnlyRecord() const {
    const auto records = TraceRecords(AllTraceText(traceDir_));
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? std::string() : records.front();
  }

  const std::filesystem::path traceDir_ = dir_.path() / "trace";
};

TEST_F(TraceTest, ApprovalWithImageSignatureNamesEveryStepAndHidesTheCard) {
  StoreNextSerial(7);
  const auto bmp = testing::MonochromeBmp(testing::SamplePicture());
  auto request =
      Request("D1      ", std::string("4") + kAccountDigits + "=2512");
  ASSERT_EQ(Approve(Qor_Approval, request, "C", bmp), QORCAT_OK);
  const Bytes received = Received(approvalHost_, 1).at(0);

  const std::string record = OnlyRecord();
  for (const char* part :
       {"== call ", " Qor_Approval port 6002\n", "result 0 (", "connected",
        "handshake done", "ready signal", "request sent", "response received",
        "trailer sent", "confirmation", "stopped at: complete",
        "signature block: type C, ", "serial            \"0007\"",
        ", certificate not verified\n", "5678*****\" (account, masked)"}) {
    EXPECT_TRUE(Contains(record, part)) << part << "\n" << record;
  }
  EXPECT_TRUE(Contains(record, " TLSv1.")) << record;

  // Nowhere in the directory: the account, nor any piece of the signature
  // block the host received after the request.
  const std::string all = AllTraceText(traceDir_);
  EXPECT_FALSE(Contains(all, kAccountDigits));
  EXPECT_FALSE(Contains(all, std::string(kAccountDigits).substr(0, 12)));
  const std::string block(received.begin() + static_cast<long>(request.size()),
                          received.end());
  ASSERT_GT(block.size(), 100u);
  for (std::size_t at = 13; at + 12 < block.size() - 1; at += 12) {
    EXPECT_FALSE(Contains(all, block.substr(at, 12))) << "offset " << at;
  }
}

TEST_F(TraceTest, ReversalShowsTheRequestTheReversalAndItsSerial) {
  StoreNextSerial(41);
  approvalHost_.Enqueue(BrokenAfterRequest());
  auto request = Request("D1      ", "91234567890123456=2512", "000000001004");
  ASSERT_EQ(Approve(Qor_Approval, request), QORCAT_REVERSED);

  const std::string record = OnlyRecord();
  const std::size_t original = record.find("\nrequest\n");
  const std::size_t reversal = record.find("\nreversal\n");
  ASSERT_NE(original, std::string::npos) << record;
  ASSERT_NE(reversal, std::string::npos) << record;
  EXPECT_LT(original, reversal);
  const std::string reversalPart = record.substr(reversal);
  for (const char* part :
       {"serial            \"0042\"", "transaction code  \"R2      \"",
        "data field 2      (4 bytes) \"0041\"", "conversation: reversal",
        "stopped at: the host broke off (DLE DLE)\nresponse\n  DLE DLE"}) {
    EXPECT_TRUE(Contains(record, part)) << part << "\n" << record;
  }
  EXPECT_TRUE(Contains(reversalPart, "serial            \"0042\""));
  EXPECT_TRUE(Contains(record, "result 99 ("));
  EXPECT_FALSE(Contains(AllTraceText(traceDir_), "1234567890123456"));
}

// A call that gives 98 says what the journal did with the reversal; one
// that gives 2 or -30 says why, a notice's text among it, masked.
TEST_F(TraceTest, OwedReversalsAndFailuresSayWhatBecameOfThem) {
  ::setenv("QORCAT_OWED_REVERSALS", "1", 1);
  approvalHost_.Enqueue(BrokenAfterRequest());
  approvalHost_.Enqueue(BrokenAfterRequest());
  auto owed = Request("D1      ");
  EXPECT_EQ(Approve(Qor_Approval, owed), QORCAT_REVERSAL_INCOMPLETE);
  ::unsetenv("QORCAT_OWED_REVERSALS");

  const std::string path = (dir_.path() / "4929381274650195.bmp").string();
  auto signed_ = Request("D1      ");
  EXPECT_EQ(Approve(Qor_Approval, signed_, "B", {path.begin(), path.end()}),
            QORCAT_SIGNATURE_FAILED);

  auto refused = Request("D1      ");
  EXPECT_EQ(Qor_Approval(refused.data(), 12, "", nullptr, 0, response_.data()),
            QORCAT_BAD_REQUEST);

  const std::string all = AllTraceText(traceDir_);
  for (const char* part :
       {"result 98 (", "owed reversal: kept in the journal as record 1",
        "result 2 (", "notice: ", "************0195.bmp", "result -30 (",
        "request refused: the request length is outside 47..9999"}) {
    EXPECT_TRUE(Contains(all, part)) << part << "\n" << all;
  }
  EXPECT_FALSE(Contains(all, "49293812")) << all;
}

// A secure-module request carries its account in the second data area,
// where the annotator cannot tell it from other text: it is masked
// wherever it appears all the same, in the request and in the reversal.
TEST_F(TraceTest, SecureModuleAccountIsMaskedWhereverItAppears) {
  secureHost_.Enqueue(BrokenAfterRequest());
  auto request = SecureModuleRequest();
  ASSERT_GT(request.size(), 44u);
  ASSERT_EQ(Approve(H2_Qor_Approval, request), QORCAT_REVERSED);

  const std::string record = OnlyRecord();
  EXPECT_TRUE(Contains(record, " H2_Qor_Approval port 17003\n")) << record;
  EXPECT_FALSE(Contains(AllTraceText(traceDir_), "1234567890")) << record;
  EXPECT_TRUE(Contains(record, "ABCDE******7890=2512")) << record;
  EXPECT_TRUE(Contains(record, "(10 bytes) \"******7890\" (account, masked)"))
      << record;
}

TEST_F(TraceTest, HostWithoutReadySignalEndsAtThatStep) {
  approvalHost_.Enqueue({Step::Silence(7000)});
  auto request = Request("D1      ");
  ASSERT_EQ(Approve(Qor_Approval, request), QORCAT_NO_READY_SIGNAL);

  const std::string record = OnlyRecord();
  EXPECT_TRUE(Contains(record, "result -11 (")) << record;
  EXPECT_TRUE(Contains(record, "handshake done")) << record;
  EXPECT_FALSE(Contains(record, "  ready signal")) << record;
  EXPECT_TRUE(Contains(record, "stopped at: waiting for the ready signal\n"))
      << record;
}

// The switch is the profile's key, which the environment overrides; both
// are read at every call.
TEST_F(TraceTest, ProfileKeySwitchesTracingOnAndTheEnvironmentWins) {
  ::unsetenv("QORCAT_TRACE_DIR");
  const std::filesystem::path fromProfile = dir_.path() / "from-profile";
  auto request = Request("D1      ");
  ASSERT_EQ(Approve(Qor_Approval, request), QORCAT_OK);
  EXPECT_TRUE(AllTraceText(dir_.path()).find("== call") == std::string::npos);

  ASSERT_TRUE(profile_.WriteString("QorCatSSL", "TraceDirectory",
                                   fromProfile.string()));
  ASSERT_EQ(Approve(Qor_Approval, request), QORCAT_OK);
  EXPECT_EQ(TraceRecords(AllTraceText(fromProfile)).size(), 1u);

  ::setenv("QORCAT_TRACE_DIR", traceDir_.c_str(), 1);
  ASSERT_EQ(Approve(VB_Qor_Approval, request), QORCAT_OK);
  EXPECT_EQ(TraceRecords(AllTraceText(fromProfile)).size(), 1u);
  const auto records = TraceRecords(AllTraceText(traceDir_));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Contains(records[0], " VB_Qor_Approval port 6002\n"));
}

// Sending owed reversals is traced like every conversation export: one
// record names the export, each reversal's conversation and the result,
// the account masked.
TEST_F(TraceTest, SendingOwedReversalsWritesOneRecordOfItsConversations) {
  ::setenv("QORCAT_OWED_REVERSALS", "1", 1);
  approvalHost_.Enqueue(BrokenAfterRequest());
  approvalHost_.Enqueue(BrokenAfterRequest());
  auto request =
      Request("D1      ", std::string("4") + kAccountDigits + "=2512");
  ASSERT_EQ(Approve(Qor_Approval, request), QORCAT_REVERSAL_INCOMPLETE);
  int stillOwed = -5;
  EXPECT_EQ(QorCat_SendOwedReversals(&stillOwed), QORCAT_OK);
  ::unsetenv("QORCAT_OWED_REVERSALS");
  EXPECT_EQ(stillOwed, 0);

  const auto records = TraceRecords(AllTraceText(traceDir_));
  ASSERT_EQ(records.size(), 2u);
  const std::string& sent = records[1];
  for (const char* part :
       {" QorCat_SendOwedReversals\n", "result 0 (",
        "conversation: owed reversal 1", "transaction code  \"R2      \"",
        "stopped at: complete", "response to owed reversal 1"}) {
    EXPECT_TRUE(Contains(sent, part)) << part << "\n" << sent;
  }
  EXPECT_FALSE(Contains(AllTraceText(traceDir_), kAccountDigits));
}

struct Notices {
  int count = 0;
  static void Count(const char*, void* notices) {
    ++static_cast<Notices*>(notices)->count;
  }
};

// A directory that cannot be made (its parent is a file), the same call
// with tracing off, and a trace switched on there: the same results and
// the same bytes on the wire, and one notice for the process.
TEST_F(TraceTest, UnwritableDirectoryChangesNothingOfTheCall) {
  std::ofstream(dir_.File("plain-file")) << "x";
  const std::string unwritable = dir_.File("plain-file") + "/trace";
  Notices notices;
  QorCat_SetNoticeHandler(&Notices::Count, &notices);

  struct Run {
    int result = 0;
    std::array<unsigned char, QORCAT_RESPONSE_SIZE> response{};
  };
  const auto approveTwice = [&](const char* traceDir) {
    if (traceDir == nullptr) {
      ::unsetenv("QORCAT_TRACE_DIR");
    } else {
      ::setenv("QORCAT_TRACE_DIR", traceDir, 1);
    }
    std::vector<Run> runs;
    StoreNextSerial(5);
    // A completed approval, and one the host breaks off (not reversed).
    for (const bool brokenOff : {false, true}) {
      auto request = Request(brokenOff ? "XX      " : "D1      ");
      if (brokenOff) approvalHost_.Enqueue(BrokenAfterRequest());
      Run run;
      run.result = Approve(Qor_Approval, request);
      run.response = response_;
      runs.push_back(run);
    }
    return runs;
  };
  const std::vector<Run> off = approveTwice(nullptr);
  const std::vector<Run> unwritableRuns = approveTwice(unwritable.c_str());
  const auto received = Received(approvalHost_, 4);

  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0], received[2]);
  EXPECT_EQ(received[1], received[3]);
  for (std::size_t i = 0; i < off.size(); ++i) {
    EXPECT_EQ(off[i].result, unwritableRuns[i].result);
    EXPECT_EQ(off[i].response, unwritableRuns[i].response);
  }
  EXPECT_EQ(off[1].result, QORCAT_INCOMPLETE_NOT_REVERSED);
  EXPECT_EQ(notices.count, 1);
}

}  // namespace
}  // namespace qorcat
