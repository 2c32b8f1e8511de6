// Allocation-failure torture of the exports' main paths against the
// simulated host. Each path runs again and again with its 1st, 2nd, 3rd,
// ... allocation failing (operator new and OpenSSL's allocator, on the
// calling thread only), until a run completes without reaching the failing
// allocation; once with only that allocation failing, once with memory
// exhausted from it on. Every run must end in a documented result: one the
// export states; once the request reached the host, one that tells the caller
// so (never 0 for a conversation that did not complete, never the "nothing was
// sent" of -31); no descriptor left open and no temporary file left
// behind; the profile still holding a serial number, and never one already
// sent; and, in the sanitizer build, no leak.
//
// The paths run through each export's own worker, called as the export
// calls it (GuardedCall), on free ports and without the protocol's pauses:
// a path is run thousands of times, and a pause of 50 ms after every
// handshake would make it take a quarter of an hour. Every other setting
// (time-outs, TLS versions, trust) is the library's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "approval/owed/owed_journal.h"
#include "approval/owed/send_owed_reversals.h"
#include "approval/run_approval.h"
#include "approval/serial_number.h"
#include "failing_allocator.h"
#include "frame/dialog_call.h"
#include "frame/exports_fixture.h"
#include "frame/guarded_call.h"
#include "host-sim/setup_conversation.h"
#include "platform/notice.h"
#include "platform/private_profile.h"
#include "qorcatssl.h"
#include "rules/rule_download.h"
#include "rules/rule_download_fixture.h"
#include "secure/secure_setup.h"
#include "support/monochrome_bmp.h"
#include "support/temp_dir.h"
#include "support/test_dialog.h"

// AddressSanitizer brings LeakSanitizer: GCC and clang say so differently.
#if defined(__SANITIZE_ADDRESS__)
#define QORCAT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORCAT_LEAK_CHECK 1
#endif
#endif
#if defined(QORCAT_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace qorcat {
namespace {

namespace fs = std::filesystem;
using hostsim::Conversation;

constexpr auto kIdleLimit = std::chrono::seconds(60);
// Far more allocations than any path makes: a run that still reaches its
// failing allocation here never ends.
constexpr std::size_t kAllocationLimit = 100000;
// The serial number every run starts from.
constexpr int kFirstSerial = 100;

// The library's settings without the protocol's pauses.
transport::ExchangeSettings WithoutPauses() {
  transport::ExchangeSettings settings = transport::DefaultExchangeSettings();
  settings.timing.pauseMs = 0;
  return settings;
}

// What a path is and what its results may be.
struct TorturePath {
  const char* name;
  // Readies the host and the call's arguments, before each run.
  std::function<void()> prepare;
  // The call, made with allocations failing.
  std::function<int()> call;
  // The results a failure may end in, and those of them that tell the
  // caller the request may have reached the host: once it did, only these
  // may be returned. (Either may come when it did not: a request whose
  // write failed counts as sent, to be on the safe side.)
  std::set<int> documented;
  std::set<int> afterRequest;
  // The result of a run that no failure reached.
  int completed;
  // Serial numbers one call may draw.
  int serialDraws;
  // False when the completed result is itself a conversation that broke
  // off (a reversal left owed).
  bool completedConversation = true;
};

std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    open[std::stoi(entry.path().filename().string())] =
        fs::read_symlink(entry.path(), ignored).string();
  }
  return open;
}

std::set<std::string> FileNames(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The serial number a message went out with.
int SentSerial(const hostsim::Bytes& message) {
  if (message.size() < 32) return -1;
  const std::string text(message.begin() + 28, message.begin() + 32);
  return text.find_first_not_of("0123456789") == std::string::npos
             ? std::stoi(text)
             : -1;
}

// A reversal that went out and was acknowledged.
bool IsReversal(const Conversation& conversation) {
  const auto& chunks = conversation.chunks;
  return chunks.size() >= 2 && chunks.front().size() > 40 &&
         std::string(chunks.front().begin() + 32,
                     chunks.front().begin() + 40) == "R2      ";
}

bool AnythingReceived(const std::vector<Conversation>& conversations) {
  for (const auto& conversation : conversations) {
    if (!conversation.received.empty()) return true;
  }
  return false;
}

const char* ModeName(testing::FailureMode mode) {
  return mode == testing::FailureMode::kOnlyThatOne ? "only that one"
                                                    : "that and every later";
}

// Every serial number drawn is written to the profile with fsync, and the
// torture draws thousands: on a memory file system that costs nothing.
fs::path FastTemporaryDirectory() {
  std::error_code ignored;
  return fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm")
                                               : fs::temp_directory_path();
}

class AllocationTortureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::OpenSslAllocationsRedirected());
    fs::create_directory(profileDir_);
    fs::create_directory(rulesDir_);
    ::setenv("QORCATSSL_PROFILE", profile_.Path().c_str(), 1);
    ::setenv("QORMSR32_STATE", dir_.File("QorMSR32.state").c_str(), 1);
    std::ofstream(dir_.File("QorMSR32.state")) << "model=QM\nserial=123\n";
    platform::SetNoticeHandler([](const char*, void*) {}, nullptr);
    for (auto* host : {&approvalHost_, &secureHost_}) {
      host->KeepRecords(false);
      host->SetConversationObserver([this](const Conversation& conversation) {
        const std::lock_guard lock(mutex_);
        conversations_.push_back(conversation);
      });
      ASSERT_TRUE(host->Start());
    }
  }
  void TearDown() override {
    approvalHost_.Stop();
    secureHost_.Stop();
    platform::SetNoticeHandler(nullptr, nullptr);
    ::unsetenv("QORCATSSL_PROFILE");
    ::unsetenv("QORMSR32_STATE");
  }

  // Runs the path with allocation 1, 2, ... failing until a run reaches no
  // failing allocation: once with only that allocation failing, once with
  // memory exhausted from it on.
  void Torture(const TorturePath& path) {
    for (const auto mode : {testing::FailureMode::kOnlyThatOne,
                            testing::FailureMode::kThatAndEveryLater}) {
      mode_ = mode;
      TortureIn(path);
      if (HasFailure()) return;
    }
  }

  // One sweep in mode_; reports the largest number that failed.
  void TortureIn(const TorturePath& path) {
    const auto start = std::chrono::steady_clock::now();
    // One run without failures first: OpenSSL's one-time set-up of the
    // process (which it never retries once it failed) is done by then, and
    // so is every other lazy start-up, so the descriptors open now are
    // the ones every run must leave.
    RunOnce(path, 0);
    const auto baseline = OpenDescriptors();
    std::size_t failAt = 1;
    for (; failAt <= kAllocationLimit; ++failAt) {
      SCOPED_TRACE(::testing::Message()
                   << path.name << ", allocation " << failAt << " failing, "
                   << ModeName(mode_));
      const bool failed = RunOnce(path, failAt);
      EXPECT_EQ(OpenDescriptors(), baseline);
      if (!failed || HasFailure()) break;
    }
    EXPECT_LE(failAt, kAllocationLimit) << path.name << " never completed";
    // Whatever a run leaked is still unreachable now, and the report shows
    // where it was allocated.
    CheckLeaks();
    std::printf(
        "[ torture  ] %s, %s: allocations 1 to %zu failed in turn, %.1f s\n",
        path.name, ModeName(mode_), failAt - 1,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
  }

  // One run with allocation failAt failing (0: none), checked. True when
  // the failing allocation was reached.
  bool RunOnce(const TorturePath& path, std::size_t failAt) {
    StoreSerial(kFirstSerial);
    path.prepare();
    testing::ArmAllocationFailure(failAt, mode_);
    const int result = path.call();
    const testing::AllocationCount count = testing::DisarmAllocationFailure();
    EXPECT_TRUE(approvalHost_.WaitUntilIdle(kIdleLimit));
    EXPECT_TRUE(secureHost_.WaitUntilIdle(kIdleLimit));
    const std::vector<Conversation> conversations = TakeConversations();

    if (!count.failed) {
      EXPECT_EQ(result, path.completed);
    } else {
      EXPECT_TRUE(path.documented.contains(result)) << "result " << result;
      if (AnythingReceived(conversations)) {
        EXPECT_TRUE(path.afterRequest.contains(result))
            << "result " << result << " after the request reached the host";
      }
    }
    // An approval left incomplete says so in its response, too.
    if (result == QORCAT_REVERSAL_INCOMPLETE) {
      EXPECT_EQ(std::count(response_.begin(), response_.begin() + 4, 0), 4);
    }
    // A conversation reported complete went past its request; for an
    // approval reported reversed, that was the reversal's.
    if (result == path.completed && path.completedConversation) {
      EXPECT_TRUE(!conversations.empty() &&
                  conversations.back().chunks.size() >= 2);
    }
    if (path.serialDraws > 0 && result == QORCAT_REVERSED) {
      EXPECT_TRUE(!conversations.empty() && IsReversal(conversations.back()));
    }
    CheckProfile(path, conversations);
    return count.failed;
  }

  // The profile still holds a number, none that went out already, and no
  // temporary file of its writes stayed behind.
  void CheckProfile(const TorturePath& path,
                    const std::vector<Conversation>& conversations) {
    const std::set<std::string> kept = {"QorCatSSL.INI", "QorCatSSL.INI.lock",
                                        "QorCatSSL.owed", "QorCatSSL.owed.lock",
                                        "keys"};
    for (const auto& name : FileNames(profileDir_)) {
      EXPECT_TRUE(kept.contains(name)) << name;
    }
    if (fs::exists(profileDir_ / "keys")) {
      EXPECT_EQ(FileNames(profileDir_ / "keys"),
                std::set<std::string>{"QorCatSSL.owed.key"});
    }
    const std::string text = profile_.ReadString(approval::kSettingsSection,
                                                 approval::kSerialNumberKey);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
    const int next = std::stoi(text);
    EXPECT_GE(next, kFirstSerial);
    EXPECT_LE(next, kFirstSerial + path.serialDraws);
    if (path.serialDraws == 0) return;
    std::set<int> sent;
    for (const auto& conversation : conversations) {
      if (conversation.chunks.empty()) continue;
      const int serial = SentSerial(conversation.chunks.front());
      EXPECT_LT(serial, next);
      EXPECT_TRUE(sent.insert(serial).second)
          << "serial " << serial << " twice";
    }
  }

  static void CheckLeaks() {
#if defined(QORCAT_LEAK_CHECK)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
  }

  void StoreSerial(int next) {
    ASSERT_TRUE(profile_.WriteString(approval::kSettingsSection,
                                     approval::kSerialNumberKey,
                                     std::to_string(next)));
  }

  std::vector<Conversation> TakeConversations() {
    const std::lock_guard lock(mutex_);
    return std::exchange(conversations_, {});
  }

  // The approval request every approval path sends: its transaction code
  // calls for a reversal.
  void PrepareApproval() {
    request_ = Request("D1      ");
    response_.fill(0xEE);
  }

  // An approval as Qor_Approval (the approval host) or H2_Qor_Approval
  // (the secure-module host) makes it.
  int Approve(bool secureModule, const char* signatureType = "",
              const std::vector<unsigned char>& signature = {}) {
    const approval::ApprovalCall call{
        request_.data(),  static_cast<int>(request_.size()),  signatureType,
        signature.data(), static_cast<int>(signature.size()), response_.data()};
    const auto kind = secureModule ? approval::ApprovalKind::kSecureModule
                                   : approval::ApprovalKind::kCard;
    return InCall(secureModule ? secureHost_.port() : approvalHost_.port(),
                  [&](dialog::TransactionDialog& dialog) {
                    return approval::RunApproval(dialog, call, kind);
                  });
  }

  // A call as the frame makes it, its settings read inside it, to the
  // loopback host at port.
  template <typename Worker>
  int InCall(int port, Worker&& worker) {
    return frame::GuardedCall([&] {
      dialog::TransactionDialog dialog(
          "Qor_Approval", dialog::CallPort::kApproval,
          testing::LoopbackInstallation(port), settings_);
      return frame::RunInDialog(dialog, worker);
    });
  }

  approval::OwedJournalPlace OwedPlace() const {
    return approval::OwedJournalPlaceFor(
        settings::ReadInstallationSettings(profile_.Path()));
  }

  testing::TempDir dir_{FastTemporaryDirectory()};
  const fs::path profileDir_ = dir_.path() / "profile";
  const fs::path rulesDir_ = dir_.path() / "rules";
  platform::PrivateProfile profile_{(profileDir_ / "QorCatSSL.INI").string()};
  const transport::ExchangeSettings settings_ = WithoutPauses();
  testing::FailureMode mode_ = testing::FailureMode::kOnlyThatOne;
  hostsim::HostSimulator approvalHost_{hostsim::StandardConversation(kReply)};
  hostsim::HostSimulator secureHost_{hostsim::SetupConversation()};
  std::vector<unsigned char> request_;
  std::array<unsigned char, QORCAT_RESPONSE_SIZE> response_{};
  std::mutex mutex_;
  std::vector<Conversation> conversations_;
};

// The results of an approval whose transaction code calls for a reversal.
const std::set<int> kApprovalSent = {QORCAT_OK, QORCAT_REVERSAL_INCOMPLETE,
                                     QORCAT_REVERSED};
const std::set<int> kApprovalResults = {QORCAT_OK,
                                        QORCAT_REVERSAL_INCOMPLETE,
                                        QORCAT_REVERSED,
                                        QORCAT_NO_READY_SIGNAL,
                                        QORCAT_NO_CONNECTION,
                                        QORCAT_TIMEOUTS_NOT_SET,
                                        QORCAT_INTERNAL_FAILURE,
                                        QORCAT_SIGNATURE_FAILED};

TEST_F(AllocationTortureTest, ApprovalWithImageSignature) {
  const auto bmp = testing::MonochromeBmp(testing::SamplePicture());
  Torture({"approval with a C signature", [&] { PrepareApproval(); },
           [&] { return Approve(false, "C", bmp); }, kApprovalResults,
           kApprovalSent, QORCAT_OK, 2});
}

TEST_F(AllocationTortureTest, ApprovalBrokenOffAndReversed) {
  Torture({"approval broken off and reversed",
           [&] {
             PrepareApproval();
             approvalHost_.Enqueue(BrokenAfterRequest());
           },
           [&] { return Approve(false); },
           kApprovalResults,
           {QORCAT_REVERSAL_INCOMPLETE, QORCAT_REVERSED},
           QORCAT_REVERSED,
           2});
}

// The same with the installation's trace on: wherever an allocation of the
// trace fails, the call ends as it would without a trace (the trace is
// dropped), and the trace leaves no descriptor open.
TEST_F(AllocationTortureTest, TracedApprovalBrokenOffAndReversed) {
  ::setenv("QORCAT_TRACE_DIR", (dir_.path() / "trace").c_str(), 1);
  Torture({"traced approval broken off and reversed",
           [&] {
             PrepareApproval();
             approvalHost_.Enqueue(BrokenAfterRequest());
           },
           [&] { return Approve(false); },
           kApprovalResults,
           {QORCAT_REVERSAL_INCOMPLETE, QORCAT_REVERSED},
           QORCAT_REVERSED,
           2});
  ::unsetenv("QORCAT_TRACE_DIR");
  EXPECT_TRUE(fs::exists(dir_.path() / "trace"));
}

// The reversal breaks off too and is kept in the journal: a run either
// keeps it whole or shows its notice, and the journal always reads.
TEST_F(AllocationTortureTest, ApprovalWhoseReversalIsOwed) {
  ::setenv("QORCAT_OWED_REVERSALS", "1", 1);
  const fs::path journal = profileDir_ / "QorCatSSL.owed";
  Torture({"approval whose reversal is owed",
           [&] {
             // What the run before left: a journal that reads, with the
             // reversal kept or not.
             const approval::OwedJournal owed(OwedPlace());
             const auto entries = owed.Read();
             EXPECT_TRUE(entries && entries->size() <= 1);
             fs::remove(journal);
             PrepareApproval();
             approvalHost_.Enqueue(BrokenAfterRequest());
             approvalHost_.Enqueue(BrokenAfterRequest());
           },
           [&] { return Approve(false); },
           kApprovalResults,
           {QORCAT_REVERSAL_INCOMPLETE},
           QORCAT_REVERSAL_INCOMPLETE,
           2,
           false});
  ::unsetenv("QORCAT_OWED_REVERSALS");
}

// One owed reversal, delivered: a run either removes it or keeps it and
// says it is still owed.
TEST_F(AllocationTortureTest, SendOwedReversals) {
  std::string reversal;
  Torture(
      {"send owed reversals",
       [&] {
         const approval::OwedJournal owed(OwedPlace());
         ASSERT_TRUE(owed.Write({}));
         request_ = Request("R2      ");
         ASSERT_TRUE(
             owed.Append({0, 1700000000, approvalHost_.port(), "0100", "0099",
                          "D1", "127.0.0.1"},
                         std::string(request_.begin(), request_.end())));
       },
       [&] {
         return InCall(approvalHost_.port(), [](auto& dialog) {
           return approval::SendOwedReversals(dialog).result;
         });
       },
       {QORCAT_OK, QORCAT_INCOMPLETE, QORCAT_NO_READY_SIGNAL,
        QORCAT_NO_CONNECTION, QORCAT_TIMEOUTS_NOT_SET, QORCAT_INTERNAL_FAILURE},
       {QORCAT_OK, QORCAT_INCOMPLETE},
       QORCAT_OK,
       0});
}

TEST_F(AllocationTortureTest, SecureModuleApproval) {
  Torture({"H2 approval", [&] { PrepareApproval(); },
           [&] { return Approve(true); }, kApprovalResults, kApprovalSent,
           QORCAT_OK, 2});
}

TEST_F(AllocationTortureTest, SecureSetup) {
  Torture(
      {"setup",
       [] {},
       [&] {
         return InCall(secureHost_.port(), [](auto& dialog) {
           return secure::SecureSetup(dialog, "QM00000001", "2");
         });
       },
       {QORCAT_OK, QORCAT_READER_FAILED, QORCAT_SETUP_EXCHANGE_FAILED,
        QORCAT_READER_UPDATE_FAILED, QORCAT_INTERNAL_FAILURE},
       {QORCAT_OK, QORCAT_SETUP_EXCHANGE_FAILED, QORCAT_READER_UPDATE_FAILED},
       QORCAT_OK,
       0});
}

TEST_F(AllocationTortureTest, RuleDownloadOfThreeFiles) {
  const auto plan = Plan({Record("BIN_RANGES.DAT", "411111-499999"),
                          Record("CARD_LIMITS.DAT", "LIMIT=500000"),
                          Record("VERSION.TXT", "3")});
  const std::string directory = rulesDir_.string();
  std::array<unsigned char, QORCAT_COMPLETION_SIZE> completion{};
  Torture(
      {"rule download of three files",
       [&] {
         request_ = RuleRequest(false);
         approvalHost_.Enqueue(hostsim::RuleDownloadConversation(plan));
       },
       [&] {
         const rules::RuleDownloadCall call{
             request_.data(), static_cast<int>(request_.size()),
             directory.c_str(), completion.data()};
         return InCall(approvalHost_.port(), [&](auto& dialog) {
           return rules::RuleDownload(dialog, call);
         });
       },
       // 99: an internal failure ended the conversation.
       {QORCAT_OK, QORCAT_INCOMPLETE, QORCAT_REVERSED, QORCAT_NO_READY_SIGNAL,
        QORCAT_NO_CONNECTION, QORCAT_TIMEOUTS_NOT_SET, QORCAT_INTERNAL_FAILURE},
       {QORCAT_OK, QORCAT_INCOMPLETE, QORCAT_REVERSED},
       QORCAT_OK,
       0});
  EXPECT_EQ(FileNames(rulesDir_),
            (std::set<std::string>{"BIN_RANGES.DAT", "CARD_LIMITS.DAT",
                                   "VERSION.TXT"}));
}

}  // namespace
}  // namespace qorcat
