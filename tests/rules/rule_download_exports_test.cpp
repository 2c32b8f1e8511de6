// Qor_RuleDownload end to end: through libQorCatSSL.so and
// libGZIPToolKit.so, against the simulated host on port 6002.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framing/crc16.h"
#include "host-sim/host_simulator.h"
#include "host-sim/rule_download_conversation.h"
#include "host-sim/standard_conversation.h"
#include "platform/local_date_time.h"
#include "qorcatssl.h"
#include "rule_download_fixture.h"
#include "support/temp_dir.h"
#include "support/trace_files.h"

namespace qorcat {
namespace {

namespace fs = std::filesystem;
using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::RuleBlock;
using hostsim::RuleDownloadPlan;
using hostsim::RuleDownloadReport;

using DownloadExport = int (*)(unsigned char*, int, const char*,
                               unsigned char*);

// How long Download and LongestDirectoryIsUsable wait for the host to finish its conversation
// after the call returns.
constexpr auto kHostFinishLimit = std::chrono::seconds(30);
// What the caller's completion buffer holds before the call; the buffer
// reaches this far past the 934 bytes, to show nothing is written there.
constexpr std::uint8_t kUntouched = 0xEE;
// These guard bytes follow the completion in completion_, so any write past the completion shows
// as a changed byte.
constexpr std::size_t kGuardBytes = 66;

// Right-pads with spaces to width and cuts a longer name to width; Pad("A.DAT", 24) is the five
// characters and 19 spaces.
std::string Pad(std::string name, std::size_t width) {
  name.resize(width, ' ');
  return name;
}

// Fourteen zero-padded digits, year to second, so comparing two of these strings orders them in
// time, as the empty-completion test does with its before and after.
std::string DateTimeText(const platform::LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

class RuleDownloadExportsTest : public ::testing::Test {
 protected:
  // The profile goes into this test's own directory, so a serial number drawn during a download
  // leaves a file there, and a download that draws none can be shown to leave no file.
  void SetUp() override {
    ::setenv("QORCATSSL_PROFILE", dir_.File("QorCatSSL.INI").c_str(), 1);
    fs::create_directory(rulesDir_);
    ASSERT_TRUE(host_.Start(6002));
  }
  void TearDown() override {
    host_.Stop();
    ::unsetenv("QORCATSSL_PROFILE");
  }

  // One download against the plan; waits until the host has finished its
  // side.
  int Download(std::shared_ptr<const RuleDownloadPlan> plan,
               std::vector<unsigned char>& request,
               DownloadExport download = Qor_RuleDownload) {
    // The conversation is queued before the call so the host has it when the library connects;
    // completion_ is refilled each call so the copy and guard checks see only this call's writes.
    host_.Enqueue(hostsim::RuleDownloadConversation(std::move(plan), report_));
    completion_.fill(kUntouched);
    // The count taken before the call lets the wait below look for exactly one more finished
    // conversation, so report_ is complete before the test reads it.
    const std::size_t earlier = host_.ConversationCount();
    const int result =
        download(request.data(), static_cast<int>(request.size()),
                 Directory().c_str(), completion_.data());
    EXPECT_TRUE(host_.WaitForConversations(earlier + 1, kHostFinishLimit));
    return result;
  }

  std::string Directory() const { return rulesDir_.string(); }

  // The files of the rules directory and their contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(rulesDir_)) {
      std::ifstream file(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] =
          std::string{std::istreambuf_iterator<char>(file), {}};
    }
    return files;
  }

  // The first kCompletionSize bytes, as the library filled them.
  Bytes CompletionCopy() const {
    return Bytes(completion_.begin(), completion_.begin() + kCompletionSize);
  }
  bool GuardUntouched() const {
    return std::all_of(completion_.begin() + kCompletionSize, completion_.end(),
                       [](std::uint8_t b) { return b == kUntouched; });
  }
  // The whole buffer, guard included, for calls that must not write a completion at all.
  bool CompletionUntouched() const {
    return std::all_of(completion_.begin(), completion_.end(),
                       [](std::uint8_t b) { return b == kUntouched; });
  }

  testing::TempDir dir_;
  // Declared after dir_, so dir_ exists first; members are built in declaration order.
  const fs::path rulesDir_ = dir_.path() / "rules";
  HostSimulator host_{hostsim::StandardConversation()};
  std::shared_ptr<RuleDownloadReport> report_ =
      std::make_shared<RuleDownloadReport>();
  std::array<std::uint8_t, kCompletionSize + kGuardBytes> completion_{};
};

TEST_F(RuleDownloadExportsTest, EndOfDataAtOnceGivesAnEmptyCompletion) {
  auto request = RuleRequest(false);
  const auto original = request;
  const std::string before = DateTimeText(platform::Now());
  // An empty plan: the host answers the request with end of data at once.
  ASSERT_EQ(Download(Plan({}), request), QORCAT_OK);
  const std::string after = DateTimeText(platform::Now());

  // Only the CRC was written into the request, and it went out like that.
  EXPECT_TRUE(
      std::equal(original.begin(), original.end() - 2, request.begin()));
  // The CRC over all but the last two request bytes, laid out by StoreCrc, must equal those last
  // two bytes.
  std::uint8_t crc[2];
  framing::StoreCrc(
      framing::Crc16(std::span(request).first(request.size() - 2)), crc);
  EXPECT_EQ(Field(request, request.size() - 2, 2),
            std::string(reinterpret_cast<char*>(crc), 2));
  const auto conversations = host_.Conversations();
  ASSERT_EQ(conversations.size(), 1u);
  // Two chunks reached the host: the request and then the completion.
  ASSERT_EQ(conversations[0].chunks.size(), 2u);
  EXPECT_EQ(conversations[0].chunks[0], Bytes(request.begin(), request.end()));
  // No serial number was drawn.
  EXPECT_FALSE(fs::exists(dir_.File("QorCatSSL.INI")));

  // The caller's copy is what the host received, and nothing more.
  const Bytes completion = CompletionCopy();
  EXPECT_EQ(conversations[0].chunks[1], completion);
  EXPECT_TRUE(report_->completionSound) << report_->objection;
  EXPECT_TRUE(GuardUntouched());

  // Header bytes 0-2, then bytes 3-41 copied from the request.
  EXPECT_EQ(Field(completion, 0, 3), "\x02\x09\x34");
  EXPECT_EQ(Field(completion, 3, 39), Field(request, 3, 39));
  EXPECT_EQ(Field(completion, 42, 2), "\x08\x91");
  // 0x1C separates the fields: reply code at 45-48, date and time at 50-63, block tag at 65-79 and
  // terminal at 81-100.
  for (const std::size_t fs : {44, 49, 64, 80}) {
    EXPECT_EQ(completion[fs], 0x1C) << fs;
  }
  // No block arrived, so the reply code and, below, the block tag stay zero bytes.
  EXPECT_EQ(Field(completion, 45, 4), std::string(4, '\0'));
  const std::string dateTime = Field(completion, 50, 14);
  EXPECT_TRUE(std::all_of(dateTime.begin(), dateTime.end(), [](char c) {
    return c >= '0' && c <= '9';
  })) << dateTime;
  // The date and time lie between the clock readings taken just before and after the call.
  EXPECT_LE(before, dateTime);
  EXPECT_LE(dateTime, after);
  EXPECT_EQ(Field(completion, 65, 15), std::string(15, '\0'));
  EXPECT_EQ(Field(completion, 81, 20), "TERM0001            ");
  EXPECT_EQ(completion[101], '0');
  // The 829-byte names field at 102-930 stays all spaces; 931 holds ETX and 932-933 the CRC over
  // bytes 0-931.
  EXPECT_EQ(Field(completion, 102, 829), std::string(829, ' '));
  EXPECT_EQ(completion[931], 0x03);
  framing::StoreCrc(framing::Crc16(std::span(completion).first(932)), crc);
  EXPECT_EQ(Field(completion, 932, 2),
            std::string(reinterpret_cast<char*>(crc), 2));
  EXPECT_TRUE(Files().empty());
}

TEST_F(RuleDownloadExportsTest, RecordFormFollowsTheRequest) {
  const std::string nameA = "BIN_RANGES.DAT";
  const std::string nameB = "LIMITS.DAT";
  // A block laid out for the other form than the request asks for.
  auto otherForm = [](bool shortNames) {
    // A data block for MISFIT.DAT built in the opposite form to the request's, for the two
    // mismatch cases.
    RuleBlock block;
    block.raw =
        hostsim::RuleDataBlock(Record("MISFIT.DAT", "DATA"), !shortNames);
    return block;
  };
  const struct {
    const char* name;
    bool shortNames;
    std::vector<RuleBlock> blocks;
    std::map<std::string, std::string> files;
    std::string names;
  } cases[] = {
      {"M form",
       true,
       {Record(nameA, "411111-499999"), Record(nameB, "")},
       {{nameA, "411111-499999"}, {nameB, ""}},
       Pad(nameA, 24) + Pad(nameB, 24)},
      {"standard form",
       false,
       {Record(nameA, "411111-499999"), Record(nameB, "")},
       {{nameA, "411111-499999"}, {nameB, ""}},
       Pad(nameA, 25) + Pad(nameB, 25)},
      // Name 2-25, length " 000" (= 0) at 26-29: the last length digit is
      // not data.
      {"standard block, M request",
       true,
       {otherForm(true)},
       {{"MISFIT.DAT", ""}},
       Pad("MISFIT.DAT", 24)},
      // Name 2-26 takes the first length digit, length "004D" (= 4) at
      // 27-30, data from 31: the record's last three characters and the
      // block's ETX (the record, as the last field, runs to the end).
      {"M block, standard request",
       false,
       {otherForm(false)},
       {{Pad("MISFIT.DAT", 24) + "0", "ATA\x03"}},
       Pad("MISFIT.DAT", 24) + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty rules directory, so Files shows only that case's files.
    fs::remove_all(rulesDir_);
    fs::create_directory(rulesDir_);
    auto request = RuleRequest(c.shortNames);
    ASSERT_EQ(Download(Plan(c.blocks), request), QORCAT_OK);
    EXPECT_EQ(report_->shortNames, c.shortNames);
    EXPECT_EQ(report_->acknowledgements, c.blocks.size());
    EXPECT_EQ(Files(), c.files);
    const Bytes completion = CompletionCopy();
    EXPECT_EQ(Field(completion, 45, 4), "0000");
    // Good records leave reply code "0000" and the block tag in the completion, and the names
    // field lists each file name padded to the form's width, 24 or 25, then spaces out to 829.
    EXPECT_EQ(Field(completion, 65, 15), "RULESET00000001");
    EXPECT_EQ(Field(completion, 102, 829), Pad(c.names, 829));
  }
}

TEST_F(RuleDownloadExportsTest, FailedBlocksAndTheNamesField) {
  RuleBlock zeroAt42;
  zeroAt42.raw = hostsim::RuleDataBlock(Record("HIDDEN.DAT", "X"), true);
  // With byte 42 of the block set to zero, the block yields no file and leaves the reply code as
  // zero bytes, as its case expects.
  zeroAt42.raw[42] = 0x00;
  std::vector<RuleBlock> many;
  std::map<std::string, std::string> manyFiles;
  std::string manyNames;
  // 35 names of 24 characters make 840 bytes, 11 more than the 829-byte field holds, so the field
  // keeps 34 whole names (816 bytes) and the first 13 characters of the last, while all 35 files
  // are still written.
  for (int i = 0; i < 35; ++i) {
    const std::string name = "RULE_FILE_NUMBER_" + std::to_string(100 + i) +
                             ".DAT";  // 24 characters
    many.push_back(Record(name, std::to_string(i)));
    manyFiles[name] = std::to_string(i);
    manyNames += name;
  }
  const struct {
    const char* name;
    std::vector<RuleBlock> blocks;
    std::map<std::string, std::string> files;
    std::string replyCode;  // completion bytes 45-48
    std::string blockTag;   // 65-79
    std::string names;      // 102-930
  } cases[] = {
      {"failed block last",
       {Record("A.DAT", "a"), FailedBlock()},
       {{"A.DAT", "a"}},
       "0001",
       std::string(15, ' '),
       std::string(829, ' ')},
      {"record after a failed block",
       {FailedBlock("9999"), Record("B.DAT", "b", "TAG_AFTER_FAIL_")},
       {{"B.DAT", "b"}},
       "0000",
       "TAG_AFTER_FAIL_",
       std::string(829, ' ')},
      {"short block tag",
       {Record("C.DAT", "c", "SHORT")},
       {{"C.DAT", "c"}},
       "0000",
       "SHORT" + std::string(10, '\0'),
       Pad(Pad("C.DAT", 24), 829)},
      {"five-digit reply code fails the block",
       {FailedBlock("00001")},
       {},
       "0000",
       std::string(15, ' '),
       std::string(829, ' ')},
      {"byte 42 zero: no fields",
       {zeroAt42},
       {},
       std::string(4, '\0'),
       std::string(15, ' '),
       std::string(829, ' ')},
      {"35 names of 24 characters", many, manyFiles, "0000", "RULESET00000001",
       manyNames.substr(0, 829)},
  };
  // The completion follows the last block: a failed last block gives its reply code and a blank
  // tag, a record after a failure brings back "0000" and its own tag, a short tag is filled with
  // zero bytes to 15, and where a failed block is in the plan the names field stays blank even for
  // stored files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(rulesDir_);
    fs::create_directory(rulesDir_);
    // Every case uses the short-name request form.
    auto request = RuleRequest(true);
    ASSERT_EQ(Download(Plan(c.blocks), request), QORCAT_OK);
    // Every block is acknowledged, failed or not.
    EXPECT_EQ(report_->acknowledgements, c.blocks.size());
    EXPECT_EQ(Files(), c.files);
    const Bytes completion = CompletionCopy();
    EXPECT_TRUE(report_->completionSound) << report_->objection;
    EXPECT_EQ(Field(completion, 45, 4), c.replyCode);
    EXPECT_EQ(Field(completion, 65, 15), c.blockTag);
    EXPECT_EQ(Field(completion, 102, 829), c.names);
    EXPECT_EQ(completion[931], 0x03);
  }
}

TEST_F(RuleDownloadExportsTest,
       RefusedRecordEndsTheDownloadWithoutWritingOutside) {
  auto request = RuleRequest(true);
  // The second record's name steps out of the directory; the download stops there, so AFTER.DAT is
  // never sent.
  EXPECT_EQ(Download(Plan({Record("GOOD.DAT", "good"), Record("../x", "evil"),
                           Record("AFTER.DAT", "after")}),
                     request),
            QORCAT_INCOMPLETE);
  // The refused block was not acknowledged and no completion message came.
  EXPECT_EQ(report_->blocksSent, 2u);
  EXPECT_EQ(report_->acknowledgements, 1u);
  EXPECT_TRUE(report_->completion.empty());
  EXPECT_TRUE(CompletionUntouched());
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"GOOD.DAT", "good"}}));
  // Nothing appeared beside the rules directory, where "../x" would point.
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

TEST_F(RuleDownloadExportsTest, FinalConfirmationDecidesTheResult) {
  const struct {
    const char* name;
    Bytes confirmation;
    int expected;
  } cases[] = {
      {"1B 1B", {0x1B, 0x1B}, QORCAT_OK},
      {"ESC at index 1 of five", {0x00, 0x1B, 0x00, 0x00, 0x00}, QORCAT_OK},
      {"single byte", {0x1B}, QORCAT_INCOMPLETE},
      {"wrong second byte", {0x1B, 0x1C}, QORCAT_INCOMPLETE},
      {"none", {}, QORCAT_INCOMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = RuleRequest(false);
    EXPECT_EQ(Download(Plan({Record("R.DAT", "r")}, c.confirmation), request),
              c.expected);
    // The completion message went out and was copied either way.
    EXPECT_TRUE(report_->completionSound);
    // The caller's copy matches what the host received even when the result is incomplete.
    EXPECT_EQ(report_->completion, CompletionCopy());
    EXPECT_TRUE(GuardUntouched());
  }
}

TEST_F(RuleDownloadExportsTest,
       UnusableArgumentsAreRefusedBeforeAnythingHappens) {
  auto request = RuleRequest(false);
  const auto original = request;
  // Only the request's first 46 bytes, passed with length 46.
  auto shortRequest =
      std::vector<unsigned char>(request.begin(), request.begin() + 46);
  const std::string directory = Directory();
  // One character longer than the 258-character directory LongestDirectoryIsUsable shows working.
  const std::string tooLong(259, 'd');
  const int length = static_cast<int>(request.size());
  const struct {
    const char* name;
    unsigned char* request;
    int length;
    const char* directory;
    unsigned char* completion;
  } cases[] = {
      {"null request", nullptr, length, directory.c_str(), completion_.data()},
      {"46 bytes", shortRequest.data(), 46, directory.c_str(),
       completion_.data()},
      {"10000 bytes", request.data(), 10000, directory.c_str(),
       completion_.data()},
      {"negative length", request.data(), -1, directory.c_str(),
       completion_.data()},
      {"null directory", request.data(), length, nullptr, completion_.data()},
      {"empty directory", request.data(), length, "", completion_.data()},
      {"259-character directory", request.data(), length, tooLong.c_str(),
       completion_.data()},
      {"null completion", request.data(), length, directory.c_str(), nullptr},
  };
  completion_.fill(kUntouched);
  for (const auto& c : cases) {
    // Both exports apply the same checks and return the same code.
    for (const DownloadExport download :
         {Qor_RuleDownload, VB_Qor_RuleDownload}) {
      EXPECT_EQ(download(c.request, c.length, c.directory, c.completion),
                QORCAT_BAD_REQUEST)
          << c.name;
    }
  }
  // The request is unchanged, so not even its CRC was written, and no connection reached the host.
  EXPECT_EQ(request, original);
  EXPECT_TRUE(CompletionUntouched());
  EXPECT_EQ(host_.ConversationCount(), 0u);
}

TEST_F(RuleDownloadExportsTest, LongestDirectoryIsUsable) {
  // 258 characters: with the separator the toolkit gets its full 259.
  fs::path deep = rulesDir_;
  while (deep.string().size() < 250) deep /= "d";
  fs::create_directories(deep);
  // deep ends at 250 or 251 characters, since each step adds "/d"; padding fills to 258 counting
  // the separator between them, as in 251 + 1 + 6 = 258.
  const std::string padding(258 - deep.string().size() - 1, 'p');
  const fs::path directory = deep / padding;
  fs::create_directory(directory);
  ASSERT_EQ(directory.string().size(), 258u);

  auto request = RuleRequest(true);
  // Called directly rather than through Download, which would pass Directory() instead of this
  // path.
  host_.Enqueue(hostsim::RuleDownloadConversation(
      Plan({Record("DEEP.DAT", "deep")}), report_));
  EXPECT_EQ(Qor_RuleDownload(request.data(), static_cast<int>(request.size()),
                             directory.c_str(), completion_.data()),
            QORCAT_OK);
  ASSERT_TRUE(host_.WaitForConversations(1, kHostFinishLimit));
  std::ifstream file(directory / "DEEP.DAT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "deep");
}

TEST_F(RuleDownloadExportsTest, PlainAndVbTwinPutTheSameBytesOnTheWire) {
  auto first = RuleRequest(true);
  auto second = first;
  const auto plan = Plan({Record("A.DAT", "a"), FailedBlock()});
  ASSERT_EQ(Download(plan, first, Qor_RuleDownload), QORCAT_OK);
  Bytes firstCompletion = CompletionCopy();
  ASSERT_EQ(Download(plan, second, VB_Qor_RuleDownload), QORCAT_OK);
  Bytes secondCompletion = CompletionCopy();
  // Both calls wrote the same CRC into their own copy of the request.
  EXPECT_EQ(first, second);
  // Alike but for the clock's date and time (and so the CRC).
  for (Bytes* completion : {&firstCompletion, &secondCompletion}) {
    // Bytes 50-63 hold the date and time and 932 onward the CRC, the only parts that may differ
    // between the two calls.
    std::fill(completion->begin() + 50, completion->begin() + 64, 0);
    std::fill(completion->begin() + 932, completion->end(), 0);
  }
  EXPECT_EQ(firstCompletion, secondCompletion);
}

TEST_F(RuleDownloadExportsTest, RuleSetFromFilesArrivesIntact) {
  const fs::path source = dir_.path() / "source";
  fs::create_directory(source);
  std::string binary;
  // 600 bytes cycle through every byte value, zero and line breaks included, to show binary
  // content arrives unaltered.
  for (int i = 0; i < 600; ++i) binary.push_back(static_cast<char>(i % 256));
  const std::map<std::string, std::string> files = {
      {"BINARY.BIN", binary},
      {"EMPTY.TXT", ""},
      {"LIMITS.TXT", "LIMIT=50000\r\nLIMIT2=100000\r\n"}};
  for (const auto& [name, content] : files) {
    std::ofstream(source / name, std::ios::binary) << content;
  }
  std::string error;
  // LoadRuleSet builds the blocks from the source files; error holds the reason shown when it
  // fails.
  const auto blocks = hostsim::LoadRuleSet(source.string(), true, error);
  ASSERT_TRUE(blocks) << error;
  auto request = RuleRequest(false);
  ASSERT_EQ(Download(Plan(*blocks), request), QORCAT_OK);
  EXPECT_EQ(Files(), files);
}

TEST_F(RuleDownloadExportsTest, BlockFillingTheBufferIsReadToItsEndOnly) {
  // A record whose length claims more than the block holds: the data ends
  // with the block, ETX and CRC included, exactly at byte 2048.
  RuleBlock block = Record("FULL.DAT", std::string(1500, 'f'));
  // The block is built once to learn its size, then the data grows so that the rebuilt block is
  // exactly 2048 bytes.
  Bytes bytes = hostsim::RuleDataBlock(block, true);
  block.data += std::string(2048 - bytes.size(), 'g');
  bytes = hostsim::RuleDataBlock(block, true);
  ASSERT_EQ(bytes.size(), 2048u);
  ASSERT_NE(bytes[2046], 0);
  ASSERT_NE(bytes[2047], 0);
  // The data is followed by ETX and the two CRC bytes and preceded by its four-digit length, so
  // the length starts 3 + data size + 4 bytes before the end; "9999" there claims more than the
  // block holds.
  const std::size_t lengthAt = bytes.size() - 3 - block.data.size() - 4;
  std::copy_n("9999", 4, bytes.begin() + static_cast<std::ptrdiff_t>(lengthAt));
  RuleBlock full;
  full.raw = bytes;

  auto request = RuleRequest(true);
  ASSERT_EQ(Download(Plan({full}), request), QORCAT_OK);
  // The stored file is the data plus the block's last three bytes, ETX and CRC, and nothing beyond
  // byte 2048.
  EXPECT_EQ(Files()["FULL.DAT"],
            block.data + std::string(bytes.end() - 3, bytes.end()));
}

}  // namespace
}  // namespace qorcat

namespace qorcat {
namespace {

// With tracing on, the record names each block's file and size, never the
// rule's contents.
TEST_F(RuleDownloadExportsTest, TraceNamesTheFilesAndSizesOnly) {
  ::setenv("QORCAT_TRACE_DIR", dir_.File("trace").c_str(), 1);
  auto request = RuleRequest(false);
  const int result = Download(
      Plan({Record("RULES.TXT", "SECRET-RULE-BODY"), FailedBlock("0007")}),
      request);
  ::unsetenv("QORCAT_TRACE_DIR");
  // Tracing was switched off before this assertion, so a failure here cannot leave it on for later
  // tests.
  ASSERT_EQ(result, QORCAT_OK);

  const auto records =
      testing::TraceRecords(testing::AllTraceText(dir_.path() / "trace"));
  // One call leaves one trace record.
  ASSERT_EQ(records.size(), 1u);
  const std::string& record = records[0];
  // For a stored record only the name and byte count appear, 16 for "SECRET-RULE-BODY"; a failed
  // block shows just its reply code.
  for (const char* part :
       {" Qor_RuleDownload port 6002\n", "result 0 (", "request\n",
        "conversation: rule download", "first block received",
        "block 1: reply code \"0000\", file \"RULES.TXT\", 16 bytes, stored",
        "block 2: reply code \"0007\"\n", "block 3: end of data (ACK x5)",
        "completion sent", "completion message\n", "stopped at: complete"}) {
    EXPECT_TRUE(testing::Contains(record, part)) << part << "\n" << record;
  }
  EXPECT_FALSE(testing::Contains(record, "SECRET-RULE-BODY")) << record;
}

}  // namespace
}  // namespace qorcat
