// The rule download worker with short waits against the simulated host on
// a free port: what the exports cannot show quickly (time-outs, exceptions)
// and the pieces whose rules are easy to get wrong.
#include "rules/rule_download.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "rule_download_fixture.h"
#include "rules/data_block.h"
#include "rules/rule_download_exchange.h"
#include "rules/write_rule_file.h"
#include "support/temp_dir.h"
#include "support/test_dialog.h"

namespace qorcat::rules {
namespace {

namespace fs = std::filesystem;
using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;

// The host's silences last 30 s, far past the worker's 1 s wait, so the worker gives up first; 15
// s bounds how long a test then waits for the host to record that conversation as ended.
constexpr auto kHostFinishLimit = std::chrono::seconds(15);
constexpr int kHostPatienceMs = 30000;

// Blocks and acknowledgements wait 1 s.
constexpr int kBlockWaitMs = 1000;

// The download from the loopback host at port.
int DownloadFrom(int port, const RuleDownloadCall& call,
                 RecordWriter writer = WriteRuleFile) {
  // Each call opens a fresh dialog to the loopback port with 1 s waits, so time-out cases end in
  // about a second; a test may pass its own writer to make writing fail.
  return testing::CallOnLoopback(
      port, [&](auto& dialog) { return RuleDownload(dialog, call, writer); },
      testing::FastExchange(kBlockWaitMs), "Qor_RuleDownload");
}

// Throws on its first call, raising an exception inside the conversation that the test expects
// back as a result code.
int ThrowingWriter(std::string_view, std::string_view, std::string_view) {
  throw std::bad_alloc();
}

class RuleDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.Start()); }

  // Fills the completion buffer with 0xEE so CompletionUntouched can see any write; the count
  // taken before the call makes the wait below cover this call's conversation, so a case's host
  // script is not still running when the next one is queued.
  int Download(Script script, std::vector<unsigned char>& request,
               RecordWriter writer = WriteRuleFile) {
    host_.Enqueue(std::move(script));
    completion_.fill(0xEE);
    const std::size_t earlier = host_.ConversationCount();
    const std::string directory = dir_.path().string();
    const int result =
        DownloadFrom(host_.port(),
                     {request.data(), static_cast<int>(request.size()),
                      directory.c_str(), completion_.data()},
                     writer);
    EXPECT_TRUE(host_.WaitForConversations(earlier + 1, kHostFinishLimit));
    return result;
  }

  // False as soon as the worker has written even one of the 934 bytes.
  bool CompletionUntouched() const {
    return std::all_of(completion_.begin(), completion_.end(),
                       [](std::uint8_t b) { return b == 0xEE; });
  }

  testing::TempDir dir_;
  HostSimulator host_{hostsim::StandardConversation()};
  std::array<std::uint8_t, kCompletionSize> completion_{};
};

// Before a ready signal the worker answers QORCAT_NO_READY_SIGNAL; once the request has gone out,
// any break-off, whether silence, a close after one block, a reset or a missing final
// confirmation, gives QORCAT_INCOMPLETE.
TEST_F(RuleDownloadTest, ConversationsThatBreakOff) {
  const Bytes block =
      hostsim::RuleDataBlock(Record("A.DAT", "a"), /*shortNames=*/false);
  const Bytes endOfData(5, 0x06);
  const struct {
    const char* name;
    Script script;
    int expected;
  } cases[] = {
      {"no ready signal",
       {Step::Silence(kHostPatienceMs)},
       QORCAT_NO_READY_SIGNAL},
      {"ready signal without ENQ",
       {Step::Send({0x05})},
       QORCAT_NO_READY_SIGNAL},
      {"no block after the request",
       {Step::Send(hostsim::ReadySignal()), Step::Receive(),
        Step::Silence(kHostPatienceMs)},
       QORCAT_INCOMPLETE},
      {"host closes after a block",
       {Step::Send(hostsim::ReadySignal()), Step::Receive(), Step::Send(block),
        Step::Receive(), Step::Close()},
       QORCAT_INCOMPLETE},
      {"connection reset instead of a block",
       {Step::Send(hostsim::ReadySignal()), Step::Receive(),
        Step::CloseAbruptly()},
       QORCAT_INCOMPLETE},
      {"no final confirmation",
       {Step::Send(hostsim::ReadySignal()), Step::Receive(),
        Step::Send(endOfData), Step::Receive(), Step::Silence(kHostPatienceMs)},
       QORCAT_INCOMPLETE},
  };
  // Download takes the request by non-const reference, so each case builds its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = RuleRequest(false);
    EXPECT_EQ(Download(c.script, request), c.expected);
  }
}

// A second simulator is started only to get a port and is then stopped, so nothing listens there;
// DownloadFrom is called directly because no conversation will be recorded to wait for.
TEST_F(RuleDownloadTest, NoHostGivesNoConnection) {
  HostSimulator closed{hostsim::StandardConversation()};
  ASSERT_TRUE(closed.Start());
  const int port = closed.port();
  closed.Stop();
  auto request = RuleRequest(false);
  const std::string directory = dir_.path().string();
  completion_.fill(0xEE);
  EXPECT_EQ(
      DownloadFrom(port, {request.data(), static_cast<int>(request.size()),
                          directory.c_str(), completion_.data()}),
      QORCAT_NO_CONNECTION);
  EXPECT_TRUE(CompletionUntouched());
}

// The worker returns kDownloadBrokenOff, the host saw no acknowledgement and no completion, and
// the caller's completion buffer keeps its fill.
TEST_F(RuleDownloadTest, ExceptionInsideTheConversationGives99) {
  auto report = std::make_shared<hostsim::RuleDownloadReport>();
  auto request = RuleRequest(true);
  EXPECT_EQ(Download(hostsim::RuleDownloadConversation(
                         Plan({Record("A.DAT", "a")}), report),
                     request, ThrowingWriter),
            kDownloadBrokenOff);
  EXPECT_EQ(kDownloadBrokenOff, 99);
  EXPECT_EQ(report->acknowledgements, 0u);
  EXPECT_TRUE(report->completion.empty());
  EXPECT_TRUE(CompletionUntouched());
}

TEST_F(RuleDownloadTest, WriteRuleFileTakesAtMost259Characters) {
  // Texts of exactly 259 characters that still name the test directory and
  // a file in it.
  std::string directory = dir_.path().string();
  while (directory.size() < 257) directory += "/.";
  // A doubled separator makes up an odd length. Pushed as characters:
  // GCC 12 at -O3 reports a false -Wrestrict for inserting "/".
  if (directory.size() == 257) directory.push_back('/');
  // The loop leaves 257 or 258 characters, so after the optional '/' this last separator always
  // brings the text to exactly 259, e.g. 257 to 258 to 259.
  directory.push_back('/');
  ASSERT_EQ(directory.size(), 259u);
  EXPECT_EQ(WriteRuleFile(directory, "data", "FIT.DAT"), 0);
  std::ifstream file(dir_.File("FIT.DAT"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "data");

  const std::string name259(259, 'n');
  const std::string name260(260, 'n');
  // The toolkit is reached (and the file system refuses the name) ...
  EXPECT_NE(WriteRuleFile(dir_.path().string() + "/", "x", name259),
            kRuleFileTextTooLong);
  // ... but not with one character more.
  EXPECT_EQ(WriteRuleFile(dir_.path().string() + "/", "x", name260),
            kRuleFileTextTooLong);
  // A 260-character directory is refused, and the file's absence shows the refusal comes before
  // anything is written.
  EXPECT_EQ(WriteRuleFile(directory + "x", "x", "FIT2.DAT"),
            kRuleFileTextTooLong);
  EXPECT_FALSE(fs::exists(dir_.File("FIT2.DAT")));
}

// Parses as text-to-integer would: leading spaces skipped, a sign accepted, digits read until the
// first non-digit; negative values and texts without digits give 0, so ' 12a' and '12 3' give 12
// and '-001' gives 0.
TEST(RuleRecordTest, DataLengthReadsLikeTextToInteger) {
  const struct {
    const char* digits;
    std::size_t expected;
  } cases[] = {{"0012", 12}, {"9999", 9999}, {"0000", 0}, {" 12a", 12},
               {"12 3", 12}, {"+007", 7},    {"-001", 0}, {"abcd", 0},
               {"", 0},      {"  ", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDataLength(c.digits), c.expected) << '"' << c.digits << '"';
  }
}

// With kShortNameRecord a record is two characters, a 24-character name, four length digits and
// the data; missing parts come out empty or short and the name keeps its padding. Example: '0010'
// announces 10 bytes but only 'abc' follows, giving 'abc'; '0002' gives 'ab'.
TEST(RuleRecordTest, RecordsShorterThanTheirLayout) {
  const struct {
    const char* name;
    std::string record;
    std::string fileName;
    std::string data;
  } cases[] = {
      {"empty", "", "", ""},
      {"name cut short", "00SHORT", "SHORT", ""},
      {"data shorter than announced",
       "00" + std::string("A.DAT") + std::string(19, ' ') + "0010abc",
       "A.DAT" + std::string(19, ' '), "abc"},
      {"data longer than announced",
       "00" + std::string("A.DAT") + std::string(19, ' ') + "0002abc",
       "A.DAT" + std::string(19, ' '), "ab"},
  };
  for (const auto& c : cases) {
    const RuleRecord record = ReadRecord(c.record, kShortNameRecord);
    EXPECT_EQ(record.name, c.fileName) << c.name;
    EXPECT_EQ(record.data, c.data) << c.name;
  }
  // Removes trailing spaces, tabs, carriage returns and line feeds; an all-blank text becomes
  // empty.
  EXPECT_EQ(TrimTrailingSpace("A.DAT \t\r\n "), "A.DAT");
  EXPECT_EQ(TrimTrailingSpace("   "), "");
}

}  // namespace
}  // namespace qorcat::rules
