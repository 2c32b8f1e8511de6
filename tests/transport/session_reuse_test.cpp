// Resuming a TLS session with a host the call already trusts: against the
// simulated host over real TLS on loopback.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/transaction_dialog.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "settings/installation_settings.h"
#include "support/temp_dir.h"
#include "transport/host_exchange.h"
#include "transport/openssl/session_cache.h"
#include "transport/session_key.h"

namespace qorcat::transport {
namespace {

using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Step;
using std::chrono::seconds;

// Each exchange in these tests goes to a host simulator listening on this address.
constexpr char kLoopback[] = "127.0.0.1";
// Every call sends these same bytes, so the chunks a host receives on a full handshake and on a
// resumed one can be compared directly.
const Bytes kRequest = {0x02, 0x00, 0x10, 'T',  'I', 'L',  'L',  '0',
                        '0',  '0',  '1',  0x1C, 'R', 0x03, 0xAB, 0xCD};

// Every test starts from these settings and changes only the fields it means to vary; the four
// timing values are fixed here for all calls.
ExchangeSettings Fast() {
  ExchangeSettings settings;
  settings.timing = {2000, 3000, 1000, 5};
  return settings;
}

// A host that resumes sessions, speaking exactly one TLS version.
struct ResumingHost {
  // Each test asserts `started` before it makes any exchange, because a host that failed to start
  // would turn every later check into a connection failure.
  explicit ResumingHost(int version, bool resumes = true)
      : host(hostsim::StandardConversation()) {
    host.SetTls({version, ""});
    host.SetSessionReuse(resumes);
    started = host.Start();
  }
  HostSimulator host;
  bool started = false;
};

class SessionReuseTest : public ::testing::Test {
 protected:
  // The count is taken before the call and then waited on, so the host has logged this call's
  // conversation before anyone reads `Conversations()` or `Resumed()`.
  int Exchange(HostSimulator& host, const ExchangeSettings& settings = Fast()) {
    std::array<std::uint8_t, kResponseSize> response{};
    const std::size_t earlier = host.ConversationCount();
    const int result =
        HostExchange(kLoopback, host.port(), kRequest, {}, response, settings);
    EXPECT_TRUE(host.WaitForConversations(earlier + 1, seconds(10)));
    return result;
  }
  // Whether each of the host's conversations resumed a session.
  static std::vector<bool> Resumed(const HostSimulator& host) {
    // The result has one entry per conversation, in the host's own order, so `{false, true}` means
    // the first handshake was full and the second resumed.
    std::vector<bool> resumed;
    for (const auto& conversation : host.Conversations()) {
      resumed.push_back(conversation.resumed);
    }
    return resumed;
  }
};

TEST_F(SessionReuseTest, SecondConversationResumesAndSendsTheSameBytes) {
  // A fresh host is made for each version, so each loop starts with an empty host whose first
  // conversation must be a full handshake.
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    ResumingHost resuming(version);
    ASSERT_TRUE(resuming.started);
    EXPECT_EQ(Exchange(resuming.host), QORCAT_OK);
    EXPECT_EQ(Exchange(resuming.host), QORCAT_OK);
    EXPECT_EQ(Resumed(resuming.host), (std::vector<bool>{false, true}));
    const auto conversations = resuming.host.Conversations();
    // A resumed session must not change the request bytes the host receives.
    EXPECT_EQ(conversations[1].chunks, conversations[0].chunks);
  }
}

TEST_F(SessionReuseTest, AChangeOfTrustGivesAFullHandshake) {
  qorcat::testing::TempDir directory;
  ResumingHost resuming(TLS1_3_VERSION);
  ASSERT_TRUE(resuming.started);
  ExchangeSettings withCaFile = Fast();
  withCaFile.caFile = directory.File("ca.pem");
  std::ofstream(withCaFile.caFile) << resuming.host.CertificatePem();
  ExchangeSettings newerMinimum = Fast();
  newerMinimum.tlsMinimum = TlsVersion::kTls12;
  ExchangeSettings withServerName = newerMinimum;
  withServerName.serverName = "qorcat-host.test";
  ExchangeSettings withPin = withServerName;
  withPin.pins = {resuming.host.identity().SpkiSha256()};
  ExchangeSettings reuseOff = Fast();
  reuseOff.sessionReuse = false;
  // Each call's settings differ from the one before it in what decides
  // trust, or forbid reuse.
  EXPECT_EQ(Exchange(resuming.host), QORCAT_OK);
  // The CA file holds the host's own certificate. This call differs from the first only in what
  // decides trust.
  EXPECT_EQ(Exchange(resuming.host, withCaFile), QORCAT_OK);
  EXPECT_EQ(Exchange(resuming.host, newerMinimum), QORCAT_OK);
  EXPECT_EQ(Exchange(resuming.host, withServerName), QORCAT_OK);
  EXPECT_EQ(Exchange(resuming.host, withPin), QORCAT_OK);
  EXPECT_EQ(Exchange(resuming.host, reuseOff), QORCAT_OK);
  // With reuse off, even settings identical to the first call's never resume, including the same
  // settings twice in a row.
  EXPECT_EQ(Exchange(resuming.host, reuseOff), QORCAT_OK);
  // Seven calls and seven full handshakes: no call's settings matched an earlier call's while
  // reuse was allowed.
  EXPECT_EQ(Resumed(resuming.host), (std::vector<bool>(7, false)));
  // And the same settings again resume, pins and server name included.
  EXPECT_EQ(Exchange(resuming.host, withPin), QORCAT_OK);
  EXPECT_TRUE(Resumed(resuming.host).back());
}

// The two hosts listen on different ports, and the port is part of the session key, so the first
// host's session is never offered to the second.
TEST_F(SessionReuseTest, AnotherHostGetsAFullHandshake) {
  ResumingHost first(TLS1_3_VERSION);
  ResumingHost second(TLS1_3_VERSION);
  ASSERT_TRUE(first.started && second.started);
  EXPECT_EQ(Exchange(first.host), QORCAT_OK);
  EXPECT_EQ(Exchange(second.host), QORCAT_OK);
  EXPECT_EQ(Resumed(second.host), (std::vector<bool>{false}));
}

TEST_F(SessionReuseTest, AHostThatDoesNotResumeLeavesNothingToOffer) {
  ResumingHost resuming(TLS1_2_VERSION);
  ASSERT_TRUE(resuming.started);
  EXPECT_EQ(Exchange(resuming.host), QORCAT_OK);
  const int port = resuming.host.port();
  resuming.host.Stop();
  // The same address and port, now a host that resumes nothing.
  HostSimulator refusing(hostsim::StandardConversation());
  refusing.SetTls({TLS1_2_VERSION, ""});
  ASSERT_TRUE(refusing.Start(port));
  EXPECT_EQ(Exchange(refusing), QORCAT_OK);
  EXPECT_EQ(Resumed(refusing), (std::vector<bool>{false}));
  const ExchangeSettings settings = Fast();
  // The key is built from the same fields `Exchange` used with `Fast()`, so it is the key that
  // call would have stored under. It replaces the entry from the first host on this port.
  const SessionKey key{kLoopback,           port,
                       settings.caFile,     settings.tlsMinimum,
                       settings.serverName, settings.pins};
  // A handshake that did not resume left no session behind for this address and port.
  EXPECT_EQ(FindResumableSession(key.Text()), nullptr);
}

TEST_F(SessionReuseTest, AConversationThatBrokeOffLeavesNoSession) {
  HostSimulator host(hostsim::StandardConversation({0x10, 0x10}));
  host.SetTls({TLS1_3_VERSION, ""});
  host.SetSessionReuse(true);
  host.Enqueue(hostsim::StandardConversation({0x10, 0x10}));
  host.Enqueue(hostsim::StandardConversation());
  ASSERT_TRUE(host.Start());
  // The first queued conversation breaks off, so the call reports `QORCAT_INCOMPLETE`.
  EXPECT_EQ(Exchange(host), QORCAT_INCOMPLETE);
  EXPECT_EQ(Exchange(host), QORCAT_OK);
  // The second call is a full handshake, because the broken conversation cached no session.
  EXPECT_EQ(Resumed(host), (std::vector<bool>{false, false}));
}

TEST_F(SessionReuseTest, AFailedResumptionIsTriedOnceMoreInFull) {
  ResumingHost resuming(TLS1_3_VERSION);
  ASSERT_TRUE(resuming.started);
  EXPECT_EQ(Exchange(resuming.host), QORCAT_OK);
  const int port = resuming.host.port();
  resuming.host.Stop();
  // The same address and port, now a host whose handshake fails whenever
  // a session is offered.
  HostSimulator failing(hostsim::StandardConversation());
  failing.SetTls({TLS1_3_VERSION, ""});
  failing.SetFailResumedHandshakes(true);
  ASSERT_TRUE(failing.Start(port));
  // The call still succeeds: the offered session fails, and the call tries once more with a full
  // handshake.
  EXPECT_EQ(Exchange(failing), QORCAT_OK);
  // `Exchange` waited only for the first conversation, so this waits for the retry as well.
  EXPECT_TRUE(failing.WaitForConversations(2, seconds(10)));
  const auto conversations = failing.Conversations();
  ASSERT_EQ(conversations.size(), 2u);
  EXPECT_FALSE(conversations[0].handshakeCompleted);
  // The failed resumption got no request bytes. Only the full retry carried the request.
  EXPECT_TRUE(conversations[0].received.empty());
  EXPECT_TRUE(conversations[1].handshakeCompleted);
  EXPECT_FALSE(conversations[1].received.empty());
}

// The installation switches reuse off in [QorCatSSL] of the profile; the
// environment wins over the profile.
// The exchange settings a call would use now.
ExchangeSettings Installed() {
  // The installation settings are read again on every call, so the changes made to the profile and
  // the environment between calls take effect.
  return dialog::ExchangeSettingsFor(settings::ReadInstallationSettings());
}

TEST(InstalledSessionReuse, ProfileKeyAndEnvironment) {
  qorcat::testing::TempDir directory;
  const std::string profile = directory.File("QorCatSSL.INI");
  ASSERT_EQ(setenv("QORCATSSL_PROFILE", profile.c_str(), 1), 0);
  unsetenv("QORCAT_TLS_SESSION_REUSE");
  // With no profile file written yet and the variable unset, reuse is on.
  EXPECT_TRUE(Installed().sessionReuse);
  std::ofstream(profile) << "[QorCatSSL]\nTlsSessionReuse=0\n";
  EXPECT_FALSE(Installed().sessionReuse);
  ASSERT_EQ(setenv("QORCAT_TLS_SESSION_REUSE", "1", 1), 0);
  // The environment variable overrides the profile's `TlsSessionReuse=0`.
  EXPECT_TRUE(Installed().sessionReuse);
  // Both variables are cleared so later tests in this process do not see them.
  unsetenv("QORCAT_TLS_SESSION_REUSE");
  unsetenv("QORCATSSL_PROFILE");
}

}  // namespace
}  // namespace qorcat::transport
