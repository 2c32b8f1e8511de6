// The host settings through the exports: which host a call reaches, the
// backup hosts tried while nothing has been sent, the host a call stays
// with once it has, the trust settings, and values that do not parse.
// Hosts listen on loopback addresses of their own (127.0.0.2, 127.0.0.3,
// ::1) at one port the system chose, so these cases never use the fixed
// ports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "approval/owed/send_owed_reversals.h"
#include "config/library_config.h"
#include "dialog/transaction_dialog.h"
#include "exports_fixture.h"
#include "settings/installation_settings.h"
#include "support/scoped_env.h"
#include "support/trace_files.h"

namespace qorcat {
namespace {

using testing::ScopedEnv;

constexpr char kFirst[] = "127.0.0.2";
constexpr char kBackup[] = "127.0.0.3";

struct Notices {
  std::vector<std::string> texts;
  static void Collect(const char* text, void* context) {
    static_cast<Notices*>(context)->texts.emplace_back(text);
  }
};

// A host that takes the connection and the handshake and then says
// nothing until the client leaves.
Script NeverReady() { return {Step::Silence(30000)}; }

class HostListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backup_.Start(0, kBackup));
    port_ = std::to_string(backup_.port());
    Set("QORCATSSL_PROFILE", profile_.Path().c_str());
    Set("QORCAT_APPROVAL_PORT", port_.c_str());
    Set("QORCAT_SECURE_MODULE_PORT", port_.c_str());
    Set("QORCAT_HOST", kFirst);
    Set("QORCAT_BACKUP_HOSTS", kBackup);
    for (const char* unset :
         {"QORCAT_TLS_CA_FILE", "QORCAT_TLS_SERVER_NAME", "QORCAT_TLS_PINS",
          "QORCAT_TLS_MIN_VERSION", "QORCAT_OWED_REVERSALS"}) {
      Set(unset, nullptr);
    }
    profile_.WriteString(approval::kSettingsSection, approval::kSerialNumberKey,
                         "5");
  }
  void TearDown() override {
    first_.Stop();
    backup_.Stop();
  }

  void Set(const char* name, const char* value) {
    env_.emplace_back(std::make_unique<ScopedEnv>(name, value));
  }
  void StartFirst() { ASSERT_TRUE(first_.Start(backup_.port(), kFirst)); }

  int Approve() {
    request_ = Request("D1      ");
    response_.fill(0xEE);
    return Qor_Approval(request_.data(), static_cast<int>(request_.size()), "",
                        nullptr, 0, response_.data());
  }
  std::string NextSerial() const {
    return profile_.ReadString(approval::kSettingsSection,
                               approval::kSerialNumberKey);
  }
  // The bytes each conversation of host received, once all have ended.
  static std::vector<Bytes> ReceivedBy(HostSimulator& host) {
    EXPECT_TRUE(host.WaitUntilIdle(kHostFinishLimit));
    std::vector<Bytes> received;
    for (const auto& conversation : host.Conversations()) {
      received.push_back(conversation.received);
    }
    return received;
  }
  Bytes ApprovedRequest() const { return Concat(request_, kAckTrailer); }

  // An approval the first host breaks off, whose reversal it breaks off
  // too: the reversal is owed, recorded against the first host. Returns
  // the reversal as the host received it (empty when that went wrong).
  Bytes OweReversalToFirstHost() {
    Set("QORCAT_OWED_REVERSALS", "1");
    first_.Enqueue(BrokenAfterRequest());
    first_.Enqueue(BrokenAfterRequest());
    StartFirst();
    EXPECT_EQ(Approve(), QORCAT_REVERSAL_INCOMPLETE);
    const auto received = ReceivedBy(first_);
    return received.size() == 2 ? received[1] : Bytes{};
  }

  testing::TempDir dir_;
  platform::PrivateProfile profile_{dir_.File("QorCatSSL.INI")};
  HostSimulator first_{hostsim::StandardConversation(kReply)};
  HostSimulator backup_{hostsim::StandardConversation(kReply)};
  std::string port_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::vector<unsigned char> request_;
  std::array<unsigned char, QORCAT_RESPONSE_SIZE> response_{};
};

// Host from the profile, the environment over it, and the build's address
// when neither sets it.
TEST_F(HostListTest, HostComesFromTheProfileTheEnvironmentOrTheBuild) {
  HostSimulator compiledIn{hostsim::StandardConversation(kReply)};
  ASSERT_TRUE(compiledIn.Start(backup_.port(), config::kHostAddress));
  StartFirst();
  Set("QORCAT_BACKUP_HOSTS", nullptr);
  const struct {
    const char* profileHost;  // null: no Host key
    const char* environment;  // null: QORCAT_HOST unset
    HostSimulator* reached;
  } cases[] = {
      {kFirst, nullptr, &first_},
      {kFirst, kBackup, &backup_},
      {nullptr, nullptr, &compiledIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reached == &compiledIn ? "compiled in" : c.environment);
    std::ofstream(profile_.Path())
        << "[QorCatSSL]\r\n"
        << (c.profileHost ? std::string("Host=") + c.profileHost : "")
        << "\r\n";
    Set("QORCAT_HOST", c.environment);
    const std::size_t before = c.reached->ConversationCount();
    EXPECT_EQ(Approve(), QORCAT_OK);
    EXPECT_TRUE(c.reached->WaitForConversations(before + 1, kHostFinishLimit));
    EXPECT_EQ(c.reached->Conversations().back().received, ApprovedRequest());
  }
  compiledIn.Stop();
}

// While nothing has been sent, the next host is tried: the backup takes
// the request once, under the one serial number drawn.
TEST_F(HostListTest, BackupApprovesWhenTheFirstHostSendsNothing) {
  const struct {
    const char* name;
    bool firstListens;
  } cases[] = {{"nothing listening", false}, {"no ready signal", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.firstListens) {
      first_.Enqueue(NeverReady());
      StartFirst();
    }
    const std::size_t before = backup_.ConversationCount();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(Approve(), QORCAT_OK);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(std::string(request_.begin() + 28, request_.begin() + 32),
              c.firstListens ? "0006" : "0005");
    ASSERT_TRUE(backup_.WaitForConversations(before + 1, kHostFinishLimit));
    const auto received = ReceivedBy(backup_);
    EXPECT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back(), ApprovedRequest());
    if (c.firstListens) {
      EXPECT_EQ(ReceivedBy(first_), std::vector<Bytes>{Bytes{}});
      // One ready wait (5 s) and the backup's conversation, with room.
      EXPECT_LT(took, std::chrono::seconds(15));
    }
  }
  EXPECT_EQ(NextSerial(), "7");
}

// Once the request has gone to a host, the call stays with it: the
// reversal of a conversation broken off goes there, never to the backup.
TEST_F(HostListTest, ReversalGoesToTheHostThatTookTheRequest) {
  first_.Enqueue(BrokenAfterRequest());
  StartFirst();
  EXPECT_EQ(Approve(), QORCAT_REVERSED);
  const auto received = ReceivedBy(first_);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].at(3 + 8 + 1 + 16 + 4), 'R');  // code "R2"
  EXPECT_EQ(ReceivedBy(backup_).size(), 0u);
}

// A host whose key matches no pin, or whose certificate does not carry
// the server name, is left before anything is sent; when no host is left,
// the call ends with nothing sent anywhere.
TEST_F(HostListTest, TrustDecidesWhichHostTakesTheRequest) {
  StartFirst();
  const std::string caFile = dir_.File("first.pem");
  std::ofstream(caFile) << first_.CertificatePem();
  const std::string firstPin = first_.identity().Pin();
  const std::string backupPin = backup_.identity().Pin();
  const struct {
    const char* name;
    std::string pins;
    std::string caFile;
    const char* serverName;
    bool withBackup;
    int result;
    HostSimulator* reached;  // null: no host receives the request
  } cases[] = {
      {"the backup's pin only", backupPin, "", nullptr, true, QORCAT_OK,
       &backup_},
      {"both pins", firstPin + "," + backupPin, "", nullptr, true, QORCAT_OK,
       &first_},
      {"no pin matches", "sha256//" + std::string(43, 'A') + "=", "", nullptr,
       true, QORCAT_NO_READY_SIGNAL, nullptr},
      {"the name the certificate carries", "", caFile, "qorcat-host.test",
       false, QORCAT_OK, &first_},
      {"another host's name", "", caFile, "other.example.test", false,
       QORCAT_NO_READY_SIGNAL, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set("QORCAT_TLS_PINS", c.pins.empty() ? nullptr : c.pins.c_str());
    Set("QORCAT_TLS_CA_FILE", c.caFile.empty() ? nullptr : c.caFile.c_str());
    Set("QORCAT_TLS_SERVER_NAME", c.serverName);
    Set("QORCAT_BACKUP_HOSTS", c.withBackup ? kBackup : nullptr);
    const std::size_t firstBefore = first_.ConversationCount();
    const std::size_t backupBefore = backup_.ConversationCount();
    EXPECT_EQ(Approve(), c.result);
    for (HostSimulator* host : {&first_, &backup_}) {
      const auto received = ReceivedBy(*host);
      const std::size_t before = host == &first_ ? firstBefore : backupBefore;
      for (std::size_t i = before; i < received.size(); ++i) {
        EXPECT_EQ(received[i], host == c.reached ? ApprovedRequest() : Bytes{})
            << (host == &first_ ? "first host" : "backup");
      }
      if (host == c.reached) {
        EXPECT_EQ(received.size(), before + 1);
      }
    }
  }
}

// The trace names each attempt: the host left and why, and the host the
// call stayed with.
TEST_F(HostListTest, TraceNamesEachHostAttempt) {
  Set("QORCAT_TRACE_DIR", dir_.File("trace").c_str());
  ASSERT_EQ(Approve(), QORCAT_OK);
  const std::string trace = testing::AllTraceText(dir_.File("trace"));
  const std::string port = " port " + port_;
  EXPECT_NE(trace.find("  host 1 of 2: 127.0.0.2" + port + ", left after "),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" ms: no connection\n"), std::string::npos);
  EXPECT_NE(trace.find("  host 2 of 2: 127.0.0.3" + port +
                       " (address 127.0.0.3), the call stays with it\n"),
            std::string::npos);
}

// An owed reversal names its host and goes back to it after Host changed.
TEST_F(HostListTest, OwedReversalReturnsToItsHostAfterHostChanged) {
  const Bytes reversal = OweReversalToFirstHost();
  Set("QORCAT_HOST", kBackup);
  Set("QORCAT_BACKUP_HOSTS", nullptr);
  int stillOwed = -1;
  EXPECT_EQ(QorCat_SendOwedReversals(&stillOwed), QORCAT_OK);
  EXPECT_EQ(stillOwed, 0);
  const auto received = ReceivedBy(first_);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2], Concat(reversal, kAckTrailer));
  EXPECT_EQ(ReceivedBy(backup_).size(), 0u);
}

// For a host gone for good, one record is sent elsewhere by its id, and
// leaves the journal once delivered there.
TEST_F(HostListTest, OwedReversalSentToAnotherHostById) {
  const Bytes reversal = OweReversalToFirstHost();
  first_.Stop();
  dialog::TransactionDialog dialog("qorcat reversals send",
                                   dialog::CallPort::kEachRecord,
                                   settings::ReadInstallationSettings());
  EXPECT_EQ(approval::SendOwedReversalTo(dialog, 2, kBackup).result,
            QORCAT_NO_SUCH_FIELD);
  const auto sent = approval::SendOwedReversalTo(dialog, 1, kBackup);
  EXPECT_EQ(sent.result, QORCAT_OK);
  EXPECT_EQ(sent.stillOwed, 0);
  EXPECT_EQ(ReceivedBy(backup_),
            std::vector<Bytes>{Concat(reversal, kAckTrailer)});
}

// Over IPv6, and by a name whose addresses are tried in turn.
TEST_F(HostListTest, HostByIpv6AddressOrByName) {
  for (const char* address : {"::1", "127.0.0.1"}) {
    SCOPED_TRACE(address);
    HostSimulator host{hostsim::StandardConversation(kReply)};
    if (!host.Start(backup_.port(), address)) {
      GTEST_SKIP() << "no " << address << " loopback here";
    }
    for (const char* setting :
         {std::string_view(address) == "::1" ? "::1" : "localhost",
          std::string_view(address) == "::1" ? "[::1]" : address}) {
      SCOPED_TRACE(setting);
      Set("QORCAT_HOST", setting);
      Set("QORCAT_BACKUP_HOSTS", nullptr);
      const std::size_t before = host.ConversationCount();
      EXPECT_EQ(Approve(), QORCAT_OK);
      EXPECT_TRUE(host.WaitForConversations(before + 1, kHostFinishLimit));
    }
    host.Stop();
  }
}

// With a CA file, an IPv6 host's certificate must carry its address,
// however the address is written.
TEST_F(HostListTest, Ipv6HostIsCheckedByItsAddress) {
  HostSimulator host{hostsim::StandardConversation(kReply),
                     hostsim::ServerIdentity::Generate("qorcat-host", "::1")};
  if (!host.Start(backup_.port(), "::1")) GTEST_SKIP() << "no ::1 here";
  const std::string caFile = dir_.File("ipv6.pem");
  std::ofstream(caFile) << host.CertificatePem();
  Set("QORCAT_TLS_CA_FILE", caFile.c_str());
  Set("QORCAT_BACKUP_HOSTS", nullptr);
  for (const char* setting : {"::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
    SCOPED_TRACE(setting);
    Set("QORCAT_HOST", setting);
    EXPECT_EQ(Approve(), QORCAT_OK);
  }
  Set("QORCAT_TLS_SERVER_NAME", "::2");
  EXPECT_EQ(Approve(), QORCAT_NO_READY_SIGNAL);
  host.Stop();
}

// A value that does not parse: every export refuses the call with a
// result that means nothing was sent, names the key in its notice, sends
// nothing anywhere and draws no serial number.
TEST_F(HostListTest, ValuesThatDoNotParseStopTheCallBeforeAnythingIsSent) {
  StartFirst();
  const struct {
    const char* variable;
    const char* value;
    const char* key;
  } cases[] = {
      {"QORCAT_HOST", "pay host", "Host"},
      {"QORCAT_BACKUP_HOSTS", "127.0.0.3,,127.0.0.4", "BackupHosts"},
      {"QORCAT_APPROVAL_PORT", "65536", "ApprovalPort"},
      {"QORCAT_SECURE_MODULE_PORT", "0", "SecureModulePort"},
      {"QORCAT_TLS_CA_FILE", "/no/such/ca.pem", "TlsCaFile"},
      {"QORCAT_TLS_SERVER_NAME", "a b", "TlsServerName"},
      {"QORCAT_TLS_PINS", "sha256//tooshort=", "TlsPins"},
      {"QORCAT_TLS_MIN_VERSION", "1.9", "TlsMinVersion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const ScopedEnv wrong(c.variable, c.value);
    Notices notices;
    QorCat_SetNoticeHandler(&Notices::Collect, &notices);
    auto request = Request("D1      ");
    std::array<unsigned char, QORCAT_COMPLETION_SIZE> completion{};
    const int results[] = {
        Approve(),
        H2_Qor_Approval(request.data(), static_cast<int>(request.size()), "",
                        nullptr, 0, response_.data()),
        H2_Secure_Setup("READER0001", "SECOND0001", nullptr),
        Qor_RuleDownload(request.data(), static_cast<int>(request.size()),
                         dir_.path().c_str(), completion.data()),
        QorCat_SendOwedReversals(nullptr),
    };
    QorCat_SetNoticeHandler(nullptr, nullptr);
    EXPECT_EQ(std::vector<int>(std::begin(results), std::end(results)),
              (std::vector<int>{QORCAT_NO_CONNECTION, QORCAT_NO_CONNECTION,
                                QORCAT_SETUP_EXCHANGE_FAILED,
                                QORCAT_NO_CONNECTION, QORCAT_NO_CONNECTION}));
    ASSERT_EQ(notices.texts.size(), 5u);
    for (const std::string& text : notices.texts) {
      EXPECT_NE(text.find(std::string(c.key) + "=\"" + c.value + "\""),
                std::string::npos)
          << text;
    }
  }
  EXPECT_EQ(NextSerial(), "5");
  EXPECT_EQ(first_.ConversationCount(), 0u);
  EXPECT_EQ(backup_.ConversationCount(), 0u);
}

}  // namespace
}  // namespace qorcat
