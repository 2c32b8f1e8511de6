// The journal of owed reversals: what a 98 leaves behind, what reaches the
// disk, and how QorCat_SendOwedReversals delivers it, against the
// simulated host over real TLS on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "approval/owed/owed_journal.h"
#include "approval/owed/owed_texts.h"
#include "approval/owed/send_owed_reversals.h"
#include "approval/run_approval.h"
#include "approval/serial_number.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "platform/flush_fault.h"
#include "platform/notice.h"
#include "qorcatssl.h"
#include "support/temp_dir.h"
#include "support/test_dialog.h"

extern char** environ;

namespace qorcat::approval {
namespace {

namespace fs = std::filesystem;
using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;

constexpr auto kHostFinishLimit = std::chrono::seconds(15);
constexpr char kAccount[] = "9411000000001234";
constexpr char kAccountHex[] = "39343131303030303030303031323334";

std::vector<unsigned char> Request(const std::string& code) {
  std::vector<unsigned char> request(512);
  const std::string field3 = std::string(";") + kAccount + "=2512";
  const std::string_view fields[] = {"01", "0000", field3, "00", "1004", "9"};
  const auto length = framing::BuildMessage(
      request, {"TERM0001", ' ', "0000", code, code.substr(0, 2)}, fields);
  request.resize(length.value_or(0));
  return request;
}

// The host answers the request with DLE DLE: the conversation breaks off
// after the request went out.
Script BrokenOff() {
  return {Step::Send(hostsim::ReadySignal()), Step::Receive(),
          Step::Send({0x10, 0x10})};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct NoticeLog {
  std::vector<std::string> texts;
  static void Take(const char* text, void* context) {
    static_cast<NoticeLog*>(context)->texts.emplace_back(text);
  }
};

class OwedReversalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QORCATSSL_PROFILE", profile_.Path().c_str(), 1);
    ::setenv("QORCAT_OWED_REVERSALS", "1", 1);
    ::unsetenv("QORCAT_OWED_REVERSAL_KEY");
    platform::SetNoticeHandler(&NoticeLog::Take, &notices_);
    ASSERT_TRUE(host_.Start());
  }
  void TearDown() override {
    host_.Stop();
    platform::SetNoticeHandler(nullptr, nullptr);
    ::unsetenv("QORCAT_OWED_REVERSALS");
    ::unsetenv("QORCATSSL_PROFILE");
  }

  int Approve() {
    auto request = Request("D1      ");
    std::array<unsigned char, QORCAT_RESPONSE_SIZE> response{};
    const ApprovalCall call{
        request.data(), static_cast<int>(request.size()), "", nullptr, 0,
        response.data()};
    return testing::CallOnLoopback(
        host_.port(), [&](auto& dialog) { return RunApproval(dialog, call); });
  }

  // An approval and its reversal both break off: a reversal is owed.
  void Owe(int count) {
    for (int i = 0; i < count; ++i) {
      host_.Enqueue(BrokenOff());
      host_.Enqueue(BrokenOff());
      ASSERT_EQ(Approve(), QORCAT_REVERSAL_INCOMPLETE);
    }
  }

  OwedSendOutcome Send() {
    OwedSendOutcome outcome;
    testing::CallOnLoopback(host_.port(), [&](auto& dialog) {
      outcome = SendOwedReversals(dialog);
      return outcome.result;
    });
    return outcome;
  }

  OwedJournalPlace Place() const {
    return OwedJournalPlaceFor(
        settings::ReadInstallationSettings(profile_.Path()));
  }
  std::string JournalPath() const { return dir_.File("QorCatSSL.owed"); }

  // The ids the journal holds, oldest first (0 for a line that is no
  // record).
  std::vector<unsigned> JournalIds() const {
    const OwedJournal journal(Place());
    const auto entries = journal.Read();
    EXPECT_TRUE(entries);
    std::vector<unsigned> ids;
    for (const auto& entry : entries.value_or(std::vector<JournalEntry>{})) {
      ids.push_back(entry.record ? entry.record->reversal.id : 0);
    }
    return ids;
  }

  // The first read of each conversation the host has finished: the
  // message the client sent.
  std::vector<Bytes> Messages(std::size_t count) const {
    EXPECT_TRUE(host_.WaitForConversations(count, kHostFinishLimit));
    std::vector<Bytes> messages;
    for (const auto& conversation : host_.Conversations()) {
      messages.push_back(conversation.chunks.empty() ? Bytes{}
                                                     : conversation.chunks[0]);
    }
    return messages;
  }

  testing::TempDir dir_;
  platform::PrivateProfile profile_{dir_.File("QorCatSSL.INI")};
  NoticeLog notices_;
  HostSimulator host_{hostsim::StandardConversation()};
};

TEST_F(OwedReversalsTest, SwitchedOffA98LeavesNoJournalAndNothingToSend) {
  ::unsetenv("QORCAT_OWED_REVERSALS");
  Owe(1);

  const OwedSendOutcome sent = Send();
  for (const auto& item : fs::directory_iterator(dir_.path())) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "QorCatSSL.INI" || name == "QorCatSSL.INI.lock")
        << name;
  }
  EXPECT_EQ(sent.result, QORCAT_OK);
  EXPECT_EQ(sent.stillOwed, 0);
  EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
  EXPECT_EQ(host_.ConversationCount(), 2u);
  EXPECT_TRUE(notices_.texts.empty());
}

// The switch is also read from the profile's [QorCatSSL] section.
TEST_F(OwedReversalsTest, A98LeavesOneSealedRecordAndNoAccountDigitsOnDisk) {
  ::unsetenv("QORCAT_OWED_REVERSALS");
  ASSERT_TRUE(profile_.WriteString("QorCatSSL", "OwedReversals", "1"));
  Owe(1);

  EXPECT_EQ(JournalIds(), std::vector<unsigned>{1});
  EXPECT_TRUE(notices_.texts.empty());
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(dir_.path())) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string bytes = ReadFile(item.path());
    EXPECT_EQ(bytes.find(kAccount), std::string::npos) << item.path();
    EXPECT_EQ(bytes.find(kAccountHex), std::string::npos) << item.path();
  }
  EXPECT_GE(files, 3u);  // profile, journal, key
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(JournalPath()).permissions(), owner);
  EXPECT_EQ(fs::status(Place().keyPath).permissions(), owner);
  EXPECT_EQ(fs::status(dir_.File("keys")).permissions(), fs::perms::owner_all);
}

TEST_F(OwedReversalsTest,
       SendDeliversTheFirstAttemptsBytesAndEmptiesTheJournal) {
  Owe(1);

  const OwedSendOutcome sent = Send();

  EXPECT_EQ(sent.result, QORCAT_OK);
  EXPECT_EQ(sent.stillOwed, 0);
  const auto messages = Messages(3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_FALSE(messages[1].empty());
  EXPECT_EQ(messages[2], messages[1]);  // same serial number, same CRC
  EXPECT_TRUE(JournalIds().empty());
  EXPECT_EQ(Send().result, QORCAT_OK);  // nothing left to send
  EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
  EXPECT_EQ(host_.ConversationCount(), 3u);
}

TEST_F(OwedReversalsTest, HostDownGivesNoConnectionAndKeepsTheRecord) {
  Owe(1);
  host_.Stop();

  const OwedSendOutcome sent = Send();

  EXPECT_EQ(sent.result, QORCAT_NO_CONNECTION);
  EXPECT_EQ(sent.stillOwed, 1);
  EXPECT_EQ(JournalIds(), std::vector<unsigned>{1});
}

TEST_F(OwedReversalsTest, ThreeOwedWithTheSecondRefusedKeepTheRestInOrder) {
  Owe(3);
  host_.Enqueue(hostsim::StandardConversation());
  host_.Enqueue(BrokenOff());

  const OwedSendOutcome sent = Send();

  EXPECT_EQ(sent.result, QORCAT_INCOMPLETE);
  EXPECT_EQ(sent.stillOwed, 2);
  EXPECT_EQ(JournalIds(), (std::vector<unsigned>{2, 3}));
  const auto messages = Messages(8);
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[6], messages[1]);  // the first reversal, delivered
  EXPECT_EQ(messages[7], messages[3]);  // the second, refused again
  EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
  EXPECT_EQ(host_.ConversationCount(), 8u);  // the third was never tried
}

// One byte of a stored record changed, wherever it is: the record does not
// open, so it is reported, never sent, and kept as it is.
TEST_F(OwedReversalsTest, ARecordAlteredByOneByteIsRefusedReportedAndKept) {
  struct Case {
    const char* what;
    std::size_t (*at)(const std::string& line);
    char (*to)(char);
  };
  const Case cases[] = {
      {"a header digit", [](const std::string&) { return std::size_t{5}; },
       [](char c) { return c == '9' ? '8' : '9'; }},
      {"a sealed byte",
       [](const std::string& line) { return line.size() - 10; },
       [](char c) { return c == 'A' ? 'B' : 'A'; }},
      {"the record mark", [](const std::string&) { return std::size_t{0}; },
       [](char) { return 'X'; }},
      {"a separator", [](const std::string& line) { return line.find(' '); },
       [](char) { return '_'; }},
  };
  Owe(1);
  const std::string original = ReadFile(JournalPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string altered = original;
    const std::size_t at = c.at(altered);
    altered[at] = c.to(altered[at]);
    std::ofstream(JournalPath(), std::ios::binary | std::ios::trunc) << altered;
    notices_.texts.clear();
    const std::size_t before = host_.ConversationCount();

    const OwedSendOutcome sent = Send();

    EXPECT_EQ(sent.result, QORCAT_INCOMPLETE);
    EXPECT_EQ(sent.stillOwed, 1);
    EXPECT_EQ(notices_.texts.size(), 1u);
    EXPECT_EQ(ReadFile(JournalPath()), altered);
    EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
    EXPECT_EQ(host_.ConversationCount(), before);
  }
}

// An entry that can never be sent at the head of the journal does not hold
// back the ones behind it: they are delivered oldest first, it is kept and
// named, and the result says something is still owed.
TEST_F(OwedReversalsTest, ABadLineAtTheHeadIsKeptAndTheRestDelivered) {
  Owe(1);
  const std::string good = ReadFile(JournalPath());
  const std::string garbage = "not a record at all\n";
  std::ofstream(JournalPath(), std::ios::binary | std::ios::trunc)
      << garbage << good;
  notices_.texts.clear();
  host_.Enqueue(hostsim::StandardConversation());

  const OwedSendOutcome sent = Send();

  EXPECT_EQ(sent.result, QORCAT_INCOMPLETE);
  EXPECT_EQ(sent.stillOwed, 1);
  EXPECT_EQ(ReadFile(JournalPath()), garbage);
  ASSERT_EQ(notices_.texts.size(), 1u);
  EXPECT_NE(notices_.texts[0].find("line 1"), std::string::npos);
  EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
}

// A journal that cannot take the reversal: the call still gives 98 with
// one notice, and the record already there stays as it was.
TEST_F(OwedReversalsTest,
       AJournalThatCannotBeWrittenStillGives98AndLosesNothing) {
  struct Case {
    const char* what;
    void (*breakIt)(const std::string& profilePath);
  };
  // Flushes before the journal's: the approval's and the reversal's serial
  // numbers, each its file and its directory.
  constexpr int kSerialFlushes = 4;
  const Case cases[] = {
      {"the key cannot be made",
       [](const std::string& profilePath) {
         // Under the profile's file, where no directory can be made.
         ::setenv("QORCAT_OWED_REVERSAL_KEY",
                  (profilePath + "/keys/owed.key").c_str(), 1);
       }},
      // Its number may be drawn again, so the reversal is not sent or kept.
      {"the reversal's serial number does not reach the disk",
       [](const std::string&) {
         platform::FailFlushesAfterForTesting(kSerialFlushes / 2);
       }},
      {"the journal does not reach the disk",
       [](const std::string&) {
         platform::FailFlushesAfterForTesting(kSerialFlushes);
       }},
  };
  Owe(1);
  const std::string before = ReadFile(JournalPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notices_.texts.clear();
    c.breakIt(profile_.Path());
    host_.Enqueue(BrokenOff());
    host_.Enqueue(BrokenOff());

    const int result = Approve();
    platform::StopFailingFlushesForTesting();
    ::unsetenv("QORCAT_OWED_REVERSAL_KEY");

    EXPECT_EQ(result, QORCAT_REVERSAL_INCOMPLETE);
    EXPECT_EQ(notices_.texts.size(), 1u);
    EXPECT_EQ(ReadFile(JournalPath()), before);
  }
}

// A key someone else could read or replace is not used: the reversal is
// not recorded, and the notice says why and names the key file.
TEST_F(OwedReversalsTest, AnUntrustedKeyIsRefusedAndTheNoticeSaysWhy) {
  Owe(1);
  const std::string before = ReadFile(JournalPath());
  const std::string key = Place().keyPath;
  const std::string keys = fs::path(key).parent_path().string();
  const struct {
    const char* what;
    const char* path;
    int mode;
    const char* why;
  } cases[] = {
      {"a key file with mode 0644", key.c_str(), 0644, kKeyOthersMayReadText},
      {"keys/ with mode 0777", keys.c_str(), 0777,
       kKeyDirectoryOthersMayChangeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto original = fs::status(c.path).permissions();
    ASSERT_EQ(::chmod(c.path, static_cast<mode_t>(c.mode)), 0);
    notices_.texts.clear();
    host_.Enqueue(BrokenOff());
    host_.Enqueue(BrokenOff());

    EXPECT_EQ(Approve(), QORCAT_REVERSAL_INCOMPLETE);
    fs::permissions(c.path, original);

    EXPECT_EQ(ReadFile(JournalPath()), before);
    ASSERT_EQ(notices_.texts.size(), 1u);
    EXPECT_NE(notices_.texts[0].find(c.why), std::string::npos)
        << notices_.texts[0];
    EXPECT_NE(notices_.texts[0].find(key), std::string::npos);
  }

  // A pipe in the key's place: refused at once, never waited on.
  fs::rename(key, key + ".kept");
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  notices_.texts.clear();
  host_.Enqueue(BrokenOff());
  host_.Enqueue(BrokenOff());
  EXPECT_EQ(Approve(), QORCAT_REVERSAL_INCOMPLETE);
  fs::remove(key);
  fs::rename(key + ".kept", key);
  EXPECT_EQ(ReadFile(JournalPath()), before);
  ASSERT_EQ(notices_.texts.size(), 1u);
  EXPECT_NE(notices_.texts[0].find(kKeyNotAPlainFileText), std::string::npos);
}

// A relative key path is the profile's directory's, as the default is,
// never the working directory's.
TEST_F(OwedReversalsTest, ARelativeKeyPathIsBesideTheProfile) {
  ::setenv("QORCAT_OWED_REVERSAL_KEY", "mykeys/owed.key", 1);
  EXPECT_EQ(Place().keyPath, dir_.File("mykeys/owed.key"));
  Owe(1);
  ::unsetenv("QORCAT_OWED_REVERSAL_KEY");
  EXPECT_TRUE(fs::exists(dir_.File("mykeys/owed.key")));
}

// A helper process (owed_journal_helper) whose standard output the test
// reads.
struct Helper {
  pid_t pid = -1;
  std::FILE* output = nullptr;

  static Helper Start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OWED_JOURNAL_HELPER);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    Helper helper;
    if (::posix_spawn(&helper.pid, OWED_JOURNAL_HELPER, &actions, nullptr,
                      argv.data(), environ) != 0) {
      helper.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    helper.output = ::fdopen(pipeFds[0], "r");
    return helper;
  }

  // The next line it prints; empty once it has ended.
  std::string ReadLine() {
    char line[64];
    if (output == nullptr || !std::fgets(line, sizeof line, output)) return {};
    return line;
  }

  // Everything else it printed, once it has ended.
  std::vector<std::string> Finish() {
    std::vector<std::string> lines;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      lines.push_back(std::move(line));
    }
    if (output != nullptr) std::fclose(output);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return lines;
  }
};

// Two processes send at once: each owed reversal reaches the host exactly
// once, in the order it was owed.
TEST_F(OwedReversalsTest, TwoProcessesSendingAtOnceDeliverEachReversalOnce) {
  constexpr int kOwed = 5;
  Owe(kOwed);

  Helper first = Helper::Start({"send"});
  Helper second = Helper::Start({"send"});
  ASSERT_GT(first.pid, 0);
  ASSERT_GT(second.pid, 0);
  const auto firstSaid = first.Finish();
  const auto secondSaid = second.Finish();

  EXPECT_EQ(firstSaid, std::vector<std::string>{"0 0\n"});
  EXPECT_EQ(secondSaid, std::vector<std::string>{"0 0\n"});
  EXPECT_TRUE(host_.WaitUntilIdle(kHostFinishLimit));
  const auto messages = Messages(3 * kOwed);
  ASSERT_EQ(messages.size(), std::size_t{3 * kOwed});
  for (int i = 0; i < kOwed; ++i) {
    EXPECT_EQ(messages[2 * kOwed + i], messages[2 * i + 1]) << "reversal " << i;
  }
  EXPECT_TRUE(JournalIds().empty());
}

// A process that appends records in a loop is killed at a random moment
// after its first record, 100 times over. The journal always parses, every
// record in it opens, and it holds every record whose append returned: those
// the round reported, in order, and at most one more whose append ended just
// before the kill.
TEST(OwedJournalKillTest, KillAtAnyMomentKeepsEveryRecordWhole) {
  constexpr int kRounds = 100;
  constexpr int kLongestRunUs = 40000;
  const testing::TempDir dir;
  const OwedJournalPlace place{dir.File("QorCatSSL.owed"),
                               dir.File("keys/QorCatSSL.owed.key")};
  std::srand(4242);
  std::size_t reported = 0;
  std::size_t held = 0;
  for (int round = 0; round < kRounds; ++round) {
    Helper appender =
        Helper::Start({"append", place.journalPath, place.keyPath});
    ASSERT_GT(appender.pid, 0);
    // Killed while it appends, however long the process takes to start.
    std::vector<std::string> numbers = {appender.ReadLine()};
    ASSERT_FALSE(numbers.front().empty()) << "round " << round;
    ::usleep(static_cast<useconds_t>(std::rand() % kLongestRunUs));
    ::kill(appender.pid, SIGKILL);
    const auto rest = appender.Finish();
    numbers.insert(numbers.end(), rest.begin(), rest.end());
    reported += numbers.size();

    const OwedJournal journal(place);
    const auto entries = journal.Read();
    ASSERT_TRUE(entries) << "round " << round;
    ASSERT_GE(entries->size(), held + numbers.size()) << "round " << round;
    ASSERT_LE(entries->size(), held + numbers.size() + 1) << "round " << round;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      ASSERT_TRUE(journal.Open((*entries)[i]))
          << "round " << round << ", record " << i;
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const std::string serial = std::to_string(1000 + std::stoi(numbers[i]));
      EXPECT_EQ((*entries)[held + i].record->reversal.reversalSerial, serial)
          << "round " << round;
    }
    held = entries->size();
  }
  RecordProperty("records_reported", static_cast<int>(reported));
  // The next change clears what killed writers left beside the journal.
  ASSERT_TRUE(OwedJournal(place).Append(
      {0, 0, 6002, "0001", "", "", "127.0.0.1"}, "x"));
  for (const auto& item : fs::directory_iterator(dir.path())) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "QorCatSSL.owed" || name == "QorCatSSL.owed.lock" ||
                name == "keys")
        << name;
  }
}

}  // namespace
}  // namespace qorcat::approval
