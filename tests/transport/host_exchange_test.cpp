// HostExchange against the simulated host over real TLS on loopback.
#include "transport/host_exchange.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host-sim/host_simulator.h"
#include "host-sim/loopback_listeners.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "support/fast_exchange.h"
#include "support/temp_dir.h"
#include "transport/dribbling_relay.h"

namespace qorcat::transport {
namespace {

using hostsim::Bytes;
using hostsim::Conversation;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr char kLoopback[] = "127.0.0.1";
// What the response buffer holds before the exchange, to show which bytes
// the exchange wrote.
constexpr std::uint8_t kUntouched = 0xEE;
// Longest wait for the host to finish a conversation the client has ended.
constexpr milliseconds kHostFinishLimit = seconds(15);
// Host waits longer than any client wait, so the client's time-out always
// ends them.
constexpr int kHostPatienceMs = 60000;

const Bytes kRequest = {0x02, 0x00, 0x18, 'T', 'E', 'R', 'M',  '0',  '0',
                        '0',  '1',  0x1C, 'R', 'E', 'Q', 0x03, 0xAB, 0xCD};
const Bytes kReply = {0x02, 0x00, 0x09, 'R', 'E', 'P', 'L', 'Y', 0x03};
const Bytes kSignatureBlock = {'S',  'I',  'G',  'K',  '0',  '0',
                               '0',  '4',  0x06, 0x06, 0x06, 0x06,
                               0x06, 0x11, 0x22, 0x33, 0x44, 0x7F};
const Bytes kAckTrailer(5, 0x06);

// Short waits for conversations whose waits are not under test.
ExchangeSettings Fast() { return testing::FastExchange(); }

int CountOpenDescriptors() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(directory)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(directory);
  }
  return count;
}

bool SigpipeIsDefault() {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// The host's ready signal, its reply and then `ending` (the steps after
// the reply: typically receiving the trailer and confirming).
Script HostScript(const Bytes& ready, std::vector<Step> ending) {
  Script script = {Step::Send(ready), Step::Receive(), Step::Send(kReply)};
  script.insert(script.end(), ending.begin(), ending.end());
  return script;
}

// The exchange's outcome, as the caller and the host saw it.
struct Outcome {
  int result = 0;
  Conversation host;
};

class HostExchangeTest : public ::testing::Test {
 protected:
  HostExchangeTest() { response_.fill(kUntouched); }

  // One exchange with the host; afterwards waits until the host has
  // finished its side of the conversation and checks that the exchange
  // left no descriptor open.
  Outcome ExchangeWith(HostSimulator& host,
                       std::span<const std::uint8_t> signatureBlock = {},
                       const ExchangeSettings& settings = Fast(),
                       ExchangeSteps* steps = nullptr) {
    const std::size_t earlier = host.ConversationCount();
    const int descriptors = CountOpenDescriptors();
    Outcome outcome;
    outcome.result =
        HostExchange(kLoopback, host.port(), kRequest, signatureBlock,
                     response_, settings, {}, steps);
    EXPECT_TRUE(host.WaitForConversations(earlier + 1, kHostFinishLimit));
    EXPECT_LE(CountOpenDescriptors(), descriptors);
    const auto conversations = host.Conversations();
    if (conversations.size() > earlier) outcome.host = conversations[earlier];
    return outcome;
  }

  // An exchange with no host behind the port.
  int ExchangeWithoutHost(int port, const ExchangeSettings& settings) {
    const int descriptors = CountOpenDescriptors();
    const int result =
        HostExchange(kLoopback, port, kRequest, {}, response_, settings);
    EXPECT_LE(CountOpenDescriptors(), descriptors);
    return result;
  }

  Bytes ResponseHead(std::size_t size) const {
    return Bytes(response_.begin(), response_.begin() + size);
  }

  bool ResponseUntouchedFrom(std::size_t offset) const {
    return std::all_of(response_.begin() + offset, response_.end(),
                       [](std::uint8_t byte) { return byte == kUntouched; });
  }

  std::array<std::uint8_t, kResponseSize> response_;
};

// --- Trailer and final confirmation ---------------------------------------

TEST_F(HostExchangeTest, FinalConfirmationDecidesTheResult) {
  const Bytes escAtIndex5 = {0, 0, 0, 0, 0, 0x1B, 0, 0, 0, 0};
  const Bytes startsWithS = {'S', 'x', 'y', 'z'};
  const struct {
    const char* name;
    bool withSignature;
    std::vector<Step> ending;  // the host's steps after its reply
    int expected;
  } cases[] = {
      {"ack, ESC at index 1",
       false,
       {Step::Receive(), Step::Send({0x00, 0x1B, 0x00, 0x00, 0x00})},
       QORCAT_OK},
      {"ack, two bytes with ESC at index 1",
       false,
       {Step::Receive(), Step::Send({0x41, 0x1B})},
       QORCAT_OK},
      {"signature, ESC at index 5",
       true,
       {Step::Receive(), Step::Send(escAtIndex5)},
       QORCAT_OK},
      {"signature, starts with S",
       true,
       {Step::Receive(), Step::Send(startsWithS)},
       QORCAT_OK},
      {"signature, a lone S",
       true,
       {Step::Receive(), Step::Send({'S'})},
       QORCAT_OK},
      {"ack, single byte",
       false,
       {Step::Receive(), Step::Send({0x1B})},
       QORCAT_INCOMPLETE},
      {"ack, ESC at index 0 only",
       false,
       {Step::Receive(), Step::Send({0x1B, 0x00, 0x1B})},
       QORCAT_INCOMPLETE},
      {"ack, S counts only after a signature",
       false,
       {Step::Receive(), Step::Send(startsWithS)},
       QORCAT_INCOMPLETE},
      {"signature, ESC at index 1 only",
       true,
       {Step::Receive(), Step::Send({0x00, 0x1B, 0x00, 0x00, 0x00})},
       QORCAT_INCOMPLETE},
      {"ack, no confirmation",
       false,
       {Step::Receive(), Step::Silence(kHostPatienceMs)},
       QORCAT_INCOMPLETE},
      {"signature, no confirmation",
       true,
       {Step::Receive(), Step::Silence(kHostPatienceMs)},
       QORCAT_INCOMPLETE},
      {"ack, host closes instead",
       false,
       {Step::Receive(), Step::Close()},
       QORCAT_INCOMPLETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(HostScript({0x02, 0x05}, c.ending));
    ASSERT_TRUE(host.Start());
    response_.fill(kUntouched);

    const Outcome outcome =
        ExchangeWith(host, c.withSignature ? std::span(kSignatureBlock)
                                           : std::span<const std::uint8_t>());

    EXPECT_EQ(outcome.result, c.expected);
    // The response is read straight into the caller's buffer, without a
    // terminator; the host received the request and then the trailer.
    EXPECT_EQ(ResponseHead(kReply.size()), kReply);
    EXPECT_TRUE(ResponseUntouchedFrom(kReply.size()));
    EXPECT_EQ(outcome.host.chunks,
              (std::vector<Bytes>{
                  kRequest, c.withSignature ? kSignatureBlock : kAckTrailer}));
  }
}

TEST_F(HostExchangeTest, StandardHostCompletesBothTrailerKinds) {
  HostSimulator echo(hostsim::StandardConversation());
  ASSERT_TRUE(echo.Start());
  EXPECT_EQ(ExchangeWith(echo).result, QORCAT_OK);
  EXPECT_EQ(ResponseHead(kRequest.size()), kRequest);
  EXPECT_EQ(ExchangeWith(echo, kSignatureBlock).result, QORCAT_OK);
}

TEST_F(HostExchangeTest, ZeroLengthSignatureBlockSendsAcknowledgement) {
  HostSimulator host(hostsim::StandardConversation(kReply));
  ASSERT_TRUE(host.Start());
  // The caller's block buffer is full, but its length is zero.
  const Outcome outcome =
      ExchangeWith(host, std::span(kSignatureBlock).first(0));
  EXPECT_EQ(outcome.result, QORCAT_OK);
  EXPECT_EQ(outcome.host.chunks, (std::vector<Bytes>{kRequest, kAckTrailer}));
}

TEST_F(HostExchangeTest, GateHearsOfThePauseAndMayWithholdTheRequest) {
  HostSimulator host(hostsim::StandardConversation(kReply));
  ASSERT_TRUE(host.Start());
  for (const bool mayWrite : {true, false}) {
    std::vector<std::string> events;
    const RequestGate gate{[&] { events.push_back("pause"); },
                           [&] {
                             events.push_back("request");
                             return mayWrite;
                           }};
    const std::size_t earlier = host.ConversationCount();
    const int result = HostExchange(kLoopback, host.port(), kRequest, {},
                                    response_, Fast(), gate);
    ASSERT_TRUE(host.WaitForConversations(earlier + 1, kHostFinishLimit));
    EXPECT_EQ(events, (std::vector<std::string>{"pause", "request"}));
    const Conversation conversation = host.Conversations()[earlier];
    if (mayWrite) {
      EXPECT_EQ(result, QORCAT_OK);
      EXPECT_EQ(conversation.chunks.front(), kRequest);
    } else {
      EXPECT_EQ(result, QORCAT_INTERNAL_FAILURE);
      EXPECT_TRUE(conversation.received.empty());
    }
  }
  // Without a connection the gate hears nothing.
  bool called = false;
  const int port = hostsim::ClosedLoopbackPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(
      HostExchange(kLoopback, port, kRequest, {}, response_, Fast(),
                   {[&] { called = true; }, [&] { return called = true; }}),
      QORCAT_NO_CONNECTION);
  EXPECT_FALSE(called);
}

// The pause after the handshake counts from the handshake's end: the work
// the gate does as it begins is part of the pause, never added to it.
TEST_F(HostExchangeTest, GateWorkCountsTowardsThePause) {
  using Clock = std::chrono::steady_clock;
  HostSimulator host(hostsim::StandardConversation(kReply));
  ASSERT_TRUE(host.Start());
  ExchangeSettings settings = Fast();
  settings.timing.pauseMs = 200;
  for (const int gateMs : {0, 600}) {
    SCOPED_TRACE(gateMs);
    Clock::time_point pauseBegan;
    Clock::time_point gateDone;
    Clock::time_point requestAsked;
    const RequestGate gate{
        [&] {
          pauseBegan = Clock::now();
          std::this_thread::sleep_for(std::chrono::milliseconds(gateMs));
          gateDone = Clock::now();
        },
        [&] {
          requestAsked = Clock::now();
          return true;
        }};
    ASSERT_EQ(HostExchange(kLoopback, host.port(), kRequest, {}, response_,
                           settings, gate),
              QORCAT_OK);
    // The pause's clock starts a moment before the gate hears of it.
    EXPECT_GE(requestAsked - pauseBegan, std::chrono::milliseconds(195));
    if (gateMs > 0) {
      EXPECT_LT(requestAsked - gateDone, std::chrono::milliseconds(200));
    }
  }
}

// --- Response ---------------------------------------------------------------

TEST_F(HostExchangeTest, ResponseStartingWithDleDleEndsTheExchange) {
  HostSimulator host(hostsim::StandardConversation({0x10, 0x10, 0x41}));
  ASSERT_TRUE(host.Start());
  for (const bool withSignature : {false, true}) {
    SCOPED_TRACE(withSignature ? "signature" : "ack");
    const Outcome outcome =
        ExchangeWith(host, withSignature ? std::span(kSignatureBlock)
                                         : std::span<const std::uint8_t>());
    EXPECT_EQ(outcome.result, QORCAT_INCOMPLETE);
    // Nothing follows the request: the host records whatever the client
    // sends until the client closes.
    EXPECT_EQ(outcome.host.received, kRequest);
  }
}

TEST_F(HostExchangeTest, OnlyALeadingDlePairEndsTheExchange) {
  HostSimulator host(hostsim::StandardConversation({0x10, 0x41, 0x10}));
  ASSERT_TRUE(host.Start());
  EXPECT_EQ(ExchangeWith(host).result, QORCAT_OK);
}

TEST_F(HostExchangeTest, NoResponseLeavesTheBufferUnchanged) {
  HostSimulator host({Step::Send({0x02, 0x05}), Step::Receive(),
                      Step::Silence(kHostPatienceMs)});
  ASSERT_TRUE(host.Start());
  const Outcome outcome = ExchangeWith(host);
  EXPECT_EQ(outcome.result, QORCAT_INCOMPLETE);
  EXPECT_TRUE(ResponseUntouchedFrom(0));
  EXPECT_EQ(outcome.host.received, kRequest);
}

TEST_F(HostExchangeTest, ResponseInPiecesIsReadUntilItsLengthDigitsSay) {
  const Bytes first(kReply.begin(), kReply.begin() + 4);
  const Bytes rest(kReply.begin() + 4, kReply.end());
  HostSimulator host({Step::Send({0x02, 0x05}), Step::Receive(),
                      Step::Send(first), Step::Delay(200), Step::Send(rest),
                      Step::Receive(), Step::Send({0x00, 0x1B})});
  ASSERT_TRUE(host.Start());
  const Outcome outcome = ExchangeWith(host);
  EXPECT_EQ(outcome.result, QORCAT_OK);
  EXPECT_EQ(ResponseHead(kReply.size()), kReply);
  EXPECT_TRUE(ResponseUntouchedFrom(kReply.size()));
  EXPECT_EQ(outcome.host.chunks, (std::vector<Bytes>{kRequest, kAckTrailer}));
}

// --- Ready signal -----------------------------------------------------------

TEST_F(HostExchangeTest, ReadySignalNeedsEnqAtIndexOne) {
  const struct {
    Bytes ready;
    int expected;
  } cases[] = {
      {{0x02, 0x05}, QORCAT_OK},
      {{0x00, 0x05, 0x00, 0x00, 0x00}, QORCAT_OK},
      {{0xFF, 0x05}, QORCAT_OK},
      {{0x05}, QORCAT_NO_READY_SIGNAL},
      {{0x05, 0x00}, QORCAT_NO_READY_SIGNAL},
      {{0x02, 0x06}, QORCAT_NO_READY_SIGNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ready));
    HostSimulator host(HostScript(
        c.ready, {Step::Respond([](std::span<const std::uint8_t> trailer) {
          return hostsim::ConfirmationFor(trailer);
        })}));
    ASSERT_TRUE(host.Start());
    response_.fill(kUntouched);

    const Outcome outcome = ExchangeWith(host);

    EXPECT_EQ(outcome.result, c.expected);
    if (c.expected == QORCAT_NO_READY_SIGNAL) {
      // The request was not sent and the response buffer not touched.
      EXPECT_TRUE(outcome.host.received.empty());
      EXPECT_TRUE(ResponseUntouchedFrom(0));
    }
  }
}

TEST_F(HostExchangeTest, SilentHostGivesNoReadySignal) {
  HostSimulator host({Step::Silence(kHostPatienceMs)});
  ASSERT_TRUE(host.Start());
  const Outcome outcome = ExchangeWith(host);
  EXPECT_EQ(outcome.result, QORCAT_NO_READY_SIGNAL);
  EXPECT_TRUE(ResponseUntouchedFrom(0));
  EXPECT_TRUE(outcome.host.handshakeCompleted);
  EXPECT_TRUE(outcome.host.received.empty());
}

// --- Messages in pieces ----------------------------------------------------

TEST_F(HostExchangeTest, ReadySignalIsJudgedHoweverItIsCut) {
  const struct {
    Bytes ready;
    int expected;
    // The wait runs out only while the deciding byte is missing.
    bool waitsOut;
  } cases[] = {
      {{0x02, 0x05}, QORCAT_OK, false},
      {{0x00, 0x05, 0x00, 0x00, 0x00}, QORCAT_OK, false},
      {{0xFF, 0x05}, QORCAT_OK, false},
      {{0x05, 0x00}, QORCAT_NO_READY_SIGNAL, false},
      {{0x05}, QORCAT_NO_READY_SIGNAL, true},
  };
  for (const hostsim::SplitMode mode :
       {hostsim::SplitMode::kFirstByte, hostsim::SplitMode::kBytes}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.ready));
      HostSimulator host(HostScript(
          c.ready, {Step::Respond([](std::span<const std::uint8_t> trailer) {
            return hostsim::ConfirmationFor(trailer);
          })}));
      host.SetWriteSplit({mode, 20});
      ASSERT_TRUE(host.Start());
      response_.fill(kUntouched);
      const auto start = Clock::now();
      const Outcome outcome = ExchangeWith(host);
      const auto took = Clock::now() - start;
      const bool requestSent =
          !outcome.host.chunks.empty() && outcome.host.chunks[0] == kRequest;
      EXPECT_EQ(requestSent, c.expected == QORCAT_OK);
      EXPECT_EQ(took >= milliseconds(Fast().timing.shortTimeoutMs), c.waitsOut);
      // Whatever of the signal has arrived once its deciding byte is in is
      // taken with it; a signal whose rest comes later still, a byte at a
      // time, leaves that rest ahead of the response.
      if (requestSent &&
          (mode == hostsim::SplitMode::kFirstByte || c.ready.size() == 2)) {
        EXPECT_EQ(outcome.result, QORCAT_OK);
        EXPECT_EQ(ResponseHead(kReply.size()), kReply);
        EXPECT_EQ(outcome.host.chunks,
                  (std::vector<Bytes>{kRequest, kAckTrailer}));
      } else if (!requestSent) {
        EXPECT_EQ(outcome.result, QORCAT_NO_READY_SIGNAL);
      }
    }
  }
}

// A step's wait bounds all its reads together, inside TLS too: a host
// that dribbles cannot stretch a step past its wait.
TEST_F(HostExchangeTest, EachStepEndsAtItsWaitHoweverTheHostDribbles) {
  const ExchangeSettings settings = Fast();
  const milliseconds longWait(settings.timing.longTimeoutMs);
  const milliseconds shortWait(settings.timing.shortTimeoutMs);
  constexpr milliseconds kSlack(1500);
  const Bytes head(kReply.begin(), kReply.begin() + 4);
  const Bytes rest(kReply.begin() + 4, kReply.end());
  // Frame head declaring 99 bytes, then a byte every 300 ms, for ever.
  const Step forEver = Step::Custom([](hostsim::Channel& channel) {
    if (!channel.Send(Bytes{0x02, 0x00, 0x99})) {
      return hostsim::ChannelOutcome::kBroken;
    }
    for (;;) {
      std::this_thread::sleep_for(milliseconds(300));
      if (!channel.Send(Bytes{'X'})) return hostsim::ChannelOutcome::kBroken;
    }
  });
  const struct {
    const char* name;
    Script script;
    std::optional<DribblingRelay::Dribble> relay;
    int expected;
    milliseconds bound;
  } cases[] = {
      {"response: a pause inside it longer than its wait",
       {Step::Send({0x02, 0x05}), Step::Receive(), Step::Send(head),
        Step::Delay(longWait.count() + 3000), Step::Send(rest)},
       std::nullopt,
       QORCAT_INCOMPLETE,
       longWait + shortWait},
      {"response: a byte every 300 ms for ever",
       {Step::Send({0x02, 0x05}), Step::Receive(), forEver},
       std::nullopt,
       QORCAT_INCOMPLETE,
       longWait + shortWait},
      {"ready signal: its record a byte every 200 ms",
       hostsim::StandardConversation(),
       DribblingRelay::Dribble::kApplicationRecords, QORCAT_NO_READY_SIGNAL,
       shortWait},
      {"handshake: a byte every 20 ms", hostsim::StandardConversation(),
       DribblingRelay::Dribble::kEverything, QORCAT_NO_READY_SIGNAL, longWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(c.script);
    host.SetTls({TLS1_2_VERSION, ""});
    ASSERT_TRUE(host.Start());
    std::optional<DribblingRelay> relay;
    if (c.relay) {
      relay.emplace(
          host.port(), *c.relay,
          milliseconds(*c.relay == DribblingRelay::Dribble::kEverything ? 20
                                                                        : 200));
      ASSERT_NE(relay->port(), 0);
    }
    const auto start = Clock::now();
    const int result =
        HostExchange(kLoopback, relay ? relay->port() : host.port(), kRequest,
                     {}, response_, settings);
    EXPECT_EQ(result, c.expected);
    EXPECT_LT(Clock::now() - start, c.bound + kSlack);
    host.Stop();
  }
}

// --- Connection set-up ------------------------------------------------------

TEST_F(HostExchangeTest, RefusedConnectionGivesNoConnection) {
  const int port = hostsim::ClosedLoopbackPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(ExchangeWithoutHost(port, Fast()), QORCAT_NO_CONNECTION);
  EXPECT_TRUE(ResponseUntouchedFrom(0));
}

TEST_F(HostExchangeTest, ConnectionThatNeverCompletesGivesNoConnection) {
  const hostsim::UnansweredListener listener;
  ASSERT_TRUE(listener.ready());
  ExchangeSettings settings = Fast();
  settings.timing.connectWaitMs = 300;
  EXPECT_EQ(ExchangeWithoutHost(listener.port(), settings),
            QORCAT_NO_CONNECTION);
  EXPECT_TRUE(ResponseUntouchedFrom(0));
}

TEST_F(HostExchangeTest, UnsettableTimeoutsGiveTimeoutsNotSet) {
  HostSimulator host(hostsim::StandardConversation());
  ASSERT_TRUE(host.Start());
  ExchangeSettings settings = Fast();
  settings.timing.longTimeoutMs = -1;
  EXPECT_EQ(ExchangeWithoutHost(host.port(), settings),
            QORCAT_TIMEOUTS_NOT_SET);
  EXPECT_TRUE(ResponseUntouchedFrom(0));
  // Not even a connection was made.
  EXPECT_FALSE(host.WaitForConversations(1, milliseconds(300)));
}

// The host named by an IPv6 address (bare or in brackets), by another
// loopback address, or by a name: the conversation completes, and the
// steps name the address reached. "localhost" may resolve to ::1 first,
// where nothing listens: its next address is tried.
TEST_F(HostExchangeTest, HostIsReachedByAnyAddressOrName) {
  struct Case {
    const char* listen;
    const char* host;
    const char* reached;
  };
  const Case cases[] = {
      {"::1", "::1", "::1"},
      {"::1", "[::1]", "::1"},
      {"127.0.0.2", "127.0.0.2", "127.0.0.2"},
      {"127.0.0.1", "localhost", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    HostSimulator host(hostsim::StandardConversation());
    ASSERT_TRUE(host.Start(0, c.listen));
    ExchangeSteps steps;
    EXPECT_EQ(HostExchange(c.host, host.port(), kRequest, {}, response_, Fast(),
                           {}, &steps),
              QORCAT_OK);
    EXPECT_STREQ(steps.peerAddress.data(), c.reached);
    EXPECT_FALSE(steps.nameUnresolved);
    ASSERT_TRUE(host.WaitForConversations(1, kHostFinishLimit));
    const Bytes received = host.Conversations()[0].received;
    EXPECT_EQ(
        Bytes(received.begin(),
              received.begin() + std::min(received.size(), kRequest.size())),
        kRequest);
  }
}

// A host text that is no address and no name that resolves: nothing is
// connected to, and the steps say why.
TEST_F(HostExchangeTest, UnresolvedHostConnectsNowhere) {
  for (const char* name : {"no-such-host.invalid", "1.2.3.4.5", ""}) {
    SCOPED_TRACE(name);
    ExchangeSteps steps;
    EXPECT_EQ(
        HostExchange(name, 6002, kRequest, {}, response_, Fast(), {}, &steps),
        QORCAT_NO_CONNECTION);
    EXPECT_TRUE(steps.nameUnresolved);
    EXPECT_EQ(steps.peerAddress[0], '\0');
    EXPECT_FALSE(steps.reached[0].has_value());
    EXPECT_TRUE(ResponseUntouchedFrom(0));
  }
}

// --- A host that goes away --------------------------------------------------

TEST_F(HostExchangeTest, HostClosingEarlyNeverRaisesSigpipe) {
  ASSERT_TRUE(SigpipeIsDefault());
  const struct {
    const char* name;
    Script script;
  } cases[] = {
      {"reset after ready", {Step::Send({0x02, 0x05}), Step::CloseAbruptly()}},
      {"reset after request",
       {Step::Send({0x02, 0x05}), Step::Receive(), Step::CloseAbruptly()}},
      {"close after ready", {Step::Send({0x02, 0x05}), Step::Close()}},
  };
  // Time for the reset to arrive before the request is written.
  ExchangeSettings settings = Fast();
  settings.timing.pauseMs = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(c.script);
    ASSERT_TRUE(host.Start());
    // Still running afterwards: the writes to the closed connection did not
    // kill the process. The ready signal had arrived, so the request counts
    // as sent.
    EXPECT_EQ(ExchangeWith(host, kSignatureBlock, settings).result,
              QORCAT_INCOMPLETE);
  }
  EXPECT_TRUE(SigpipeIsDefault());
}

// --- Signals of the host program --------------------------------------------

void IgnoreSignal(int) {}

// A POS program's signal handler interrupts the waiting socket calls; the
// conversation must go on regardless.
TEST_F(HostExchangeTest, SignalsDuringWaitsDoNotEndTheConversation) {
  // The host answers late, so the client waits in its reads while the
  // signals arrive.
  HostSimulator host({Step::Send({0x02, 0x05}), Step::Receive(),
                      Step::Delay(300), Step::Send(kReply), Step::Receive(),
                      Step::Delay(300),
                      Step::Send({0x00, 0x1B, 0x00, 0x00, 0x00})});
  ASSERT_TRUE(host.Start());
  struct sigaction handler {};
  handler.sa_handler = IgnoreSignal;  // No SA_RESTART, like many programs.
  sigemptyset(&handler.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &handler, &previous), 0);
  std::atomic<bool> done{false};
  const pthread_t caller = pthread_self();
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(caller, SIGUSR1);
      std::this_thread::sleep_for(milliseconds(5));
    }
  });

  const Outcome outcome = ExchangeWith(host);

  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(outcome.result, QORCAT_OK);
  EXPECT_EQ(outcome.host.chunks, (std::vector<Bytes>{kRequest, kAckTrailer}));
}

// --- Certificate verification -----------------------------------------------

TEST_F(HostExchangeTest, CaFileDecidesWhetherTheHostIsTrusted) {
  const qorcat::testing::TempDir directory;
  const auto trusted = hostsim::ServerIdentity::Generate();
  const auto otherAddress =
      hostsim::ServerIdentity::Generate("qorcat-host", "10.1.2.3");
  const struct {
    const char* name;
    hostsim::ServerIdentity hostIdentity;
    std::string caPem;  // empty: the CA file does not exist
    int expected;
  } cases[] = {
      {"the host's own certificate", trusted, trusted.CertificatePem(),
       QORCAT_OK},
      {"another certificate", hostsim::ServerIdentity::Generate(),
       trusted.CertificatePem(), QORCAT_NO_READY_SIGNAL},
      {"certificate for another address", otherAddress,
       otherAddress.CertificatePem(), QORCAT_NO_READY_SIGNAL},
      {"missing CA file", trusted, "", QORCAT_NO_READY_SIGNAL},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(hostsim::StandardConversation(), c.hostIdentity);
    ASSERT_TRUE(host.Start());
    ExchangeSettings settings = Fast();
    settings.caFile = directory.File("ca-" + std::to_string(index++) + ".pem");
    if (!c.caPem.empty()) std::ofstream(settings.caFile) << c.caPem;

    const Outcome outcome = ExchangeWith(host, {}, settings);

    EXPECT_EQ(outcome.result, c.expected);
    // An untrusted host is told nothing.
    EXPECT_EQ(
        outcome.host.received.size(),
        c.expected == QORCAT_OK ? kRequest.size() + kAckTrailer.size() : 0u);
  }
}

// The host's key against the pins, and the certificate's names against the
// server name when a CA file is set. A refused host fails the handshake as
// an untrusted chain does: it receives nothing, and the trace says why.
TEST_F(HostExchangeTest, PinsAndServerNameDecideWhetherTheHostIsTrusted) {
  const qorcat::testing::TempDir directory;
  const auto identity = hostsim::ServerIdentity::Generate();
  const SpkiPin hostPin = identity.SpkiSha256();
  const SpkiPin otherPin = hostsim::ServerIdentity::Generate().SpkiSha256();
  const std::string caFile = directory.File("host.pem");
  std::ofstream(caFile) << identity.CertificatePem();
  const struct {
    const char* name;
    bool withCaFile;
    std::string serverName;
    std::vector<SpkiPin> pins;
    std::string refusal;  // empty: the host is trusted
  } cases[] = {
      {"the host's pin", false, "", {hostPin}, ""},
      {"no pin matches", false, "", {otherPin}, "pin"},
      {"one of two pins matches", false, "", {otherPin, hostPin}, ""},
      {"CA file and the host's pin", true, "", {hostPin}, ""},
      {"CA file and no matching pin", true, "", {otherPin}, "pin"},
      {"CA file, the certificate's DNS name", true, "qorcat-host.test", {}, ""},
      {"CA file, another DNS name", true, "other-host.test", {}, "name"},
      {"CA file, the certificate's address", true, "127.0.0.1", {}, ""},
      {"CA file, another address", true, "10.1.2.3", {}, "name"},
      {"another name, no CA file: not checked",
       false,
       "other-host.test",
       {},
       ""},
      {"another name and the host's pin",
       false,
       "other-host.test",
       {hostPin},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(hostsim::StandardConversation(), identity);
    ASSERT_TRUE(host.Start());
    ExchangeSettings settings = Fast();
    if (c.withCaFile) settings.caFile = caFile;
    settings.serverName = c.serverName;
    settings.pins = c.pins;
    ExchangeSteps steps;

    const Outcome outcome = ExchangeWith(host, {}, settings, &steps);

    const bool trusted = c.refusal.empty();
    EXPECT_EQ(outcome.result, trusted ? QORCAT_OK : QORCAT_NO_READY_SIGNAL);
    EXPECT_EQ(outcome.host.received.size(),
              trusted ? kRequest.size() + kAckTrailer.size() : 0u);
    EXPECT_EQ(std::string(steps.chainRefusal.data()), c.refusal);
    EXPECT_EQ(steps.pinMatched, trusted && !c.pins.empty());
    EXPECT_EQ(
        steps.reached[static_cast<std::size_t>(ExchangeStep::kHandshakeDone)]
            .has_value(),
        trusted);
  }
}

// SNI carries the expected name only when it is a DNS name.
TEST_F(HostExchangeTest, OnlyADnsNameIsSentAsServerName) {
  const struct {
    std::string serverName;
    std::string sent;
  } cases[] = {
      {"", ""},  // the host text, an address
      {"qorcat-host.test", "qorcat-host.test"},
      {"10.1.2.3", ""},
      {"::1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverName);
    HostSimulator host(hostsim::StandardConversation());
    ASSERT_TRUE(host.Start());
    ExchangeSettings settings = Fast();
    settings.serverName = c.serverName;
    const Outcome outcome = ExchangeWith(host, {}, settings);
    EXPECT_EQ(outcome.result, QORCAT_OK);
    EXPECT_EQ(outcome.host.serverName, c.sent);
  }
}

// --- Protocol versions
// --------------------------------------------------------

// Hosts of every era against the oldest version the client accepts. A host
// the client refuses gets its handshake refused once and is told nothing:
// no second connection with weaker settings follows.
TEST_F(HostExchangeTest, OldestAcceptedVersionDecidesWhichHostsAreReached) {
  using hostsim::KeyKind;
  using hostsim::ServerTls;
  const struct {
    const char* name;
    ServerTls host;
    KeyKind key;
    TlsVersion clientMinimum;
    int expected;
  } cases[] = {
      {"TLS 1.0 ECDHE-RSA, RSA-1024 SHA-1, client from 1.0",
       {TLS1_VERSION, "ECDHE-RSA-AES256-SHA"},
       KeyKind::kLegacyRsa1024Sha1,
       TlsVersion::kTls10,
       QORCAT_OK},
      {"TLS 1.0 RSA key exchange, RSA-1024 SHA-1, client from 1.0",
       {TLS1_VERSION, "AES128-SHA"},
       KeyKind::kLegacyRsa1024Sha1,
       TlsVersion::kTls10,
       QORCAT_OK},
      {"TLS 1.1 ECDHE-RSA, client from 1.1",
       {TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA"},
       KeyKind::kRsa2048,
       TlsVersion::kTls11,
       QORCAT_OK},
      {"TLS 1.0 host, client from 1.1",
       {TLS1_VERSION, "ECDHE-RSA-AES256-SHA"},
       KeyKind::kLegacyRsa1024Sha1,
       TlsVersion::kTls11,
       QORCAT_NO_READY_SIGNAL},
      {"TLS 1.0 host, client from 1.2",
       {TLS1_VERSION, "ECDHE-RSA-AES256-SHA"},
       KeyKind::kLegacyRsa1024Sha1,
       TlsVersion::kTls12,
       QORCAT_NO_READY_SIGNAL},
      {"TLS 1.1 host, client from 1.2",
       {TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA"},
       KeyKind::kRsa2048,
       TlsVersion::kTls12,
       QORCAT_NO_READY_SIGNAL},
      {"TLS 1.2 host, client from 1.2",
       {TLS1_2_VERSION, ""},
       KeyKind::kEcP256,
       TlsVersion::kTls12,
       QORCAT_OK},
      {"TLS 1.2 host, client from 1.3",
       {TLS1_2_VERSION, ""},
       KeyKind::kEcP256,
       TlsVersion::kTls13,
       QORCAT_NO_READY_SIGNAL},
      {"TLS 1.3 host, client from 1.3",
       {TLS1_3_VERSION, ""},
       KeyKind::kEcP256,
       TlsVersion::kTls13,
       QORCAT_OK},
      {"TLS 1.2 host offering only a suite the client never names",
       {TLS1_2_VERSION, "AES256-SHA256"},
       KeyKind::kRsa2048,
       TlsVersion::kTls10,
       QORCAT_NO_READY_SIGNAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostSimulator host(hostsim::StandardConversation(),
                       hostsim::ServerIdentity::Generate(c.key));
    host.SetTls(c.host);
    ASSERT_TRUE(host.Start());
    ExchangeSettings settings = Fast();
    settings.tlsMinimum = c.clientMinimum;

    const Outcome outcome = ExchangeWith(host, {}, settings);

    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.host.handshakeCompleted, c.expected == QORCAT_OK);
    EXPECT_EQ(
        outcome.host.received.size(),
        c.expected == QORCAT_OK ? kRequest.size() + kAckTrailer.size() : 0u);
    host.Stop();
    EXPECT_EQ(host.ConversationCount(), 1u);
  }
}

// A POS program that uses OpenSSL itself finds no errors of the exchange
// in its thread's error queue, although the failed handshake queued some.
TEST_F(HostExchangeTest, NoOpenSslErrorsAreLeftToTheCaller) {
  const qorcat::testing::TempDir directory;
  HostSimulator host(hostsim::StandardConversation());
  ASSERT_TRUE(host.Start());
  ExchangeSettings settings = Fast();
  settings.caFile = directory.File("other.pem");
  std::ofstream(settings.caFile)
      << hostsim::ServerIdentity::Generate().CertificatePem();

  ERR_clear_error();
  EXPECT_EQ(ExchangeWith(host, {}, settings).result, QORCAT_NO_READY_SIGNAL);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// --- The protocol's own waits -----------------------------------------------

// Each wait with its default value ends the exchange, well before the host
// would have given up. The bounds only prove that the wait ended.
TEST_F(HostExchangeTest, EachDefaultWaitEnds) {
  constexpr milliseconds kSlack = seconds(10);
  const struct {
    const char* name;
    // Nothing: a listener that never completes the connection.
    std::optional<Script> script;
    bool withSignature;
    milliseconds wait;
    int expected;
    // What the host received, read by read.
    std::vector<Bytes> hostChunks;
  } cases[] = {
      {"connect wait",
       std::nullopt,
       false,
       seconds(5),
       QORCAT_NO_CONNECTION,
       {}},
      {"ready signal wait",
       Script{Step::Silence(kHostPatienceMs)},
       false,
       seconds(5),
       QORCAT_NO_READY_SIGNAL,
       {}},
      {"response wait",
       Script{Step::Send({0x02, 0x05}), Step::Receive(),
              Step::Silence(kHostPatienceMs)},
       false,
       seconds(20),
       QORCAT_INCOMPLETE,
       {kRequest}},
      {"confirmation wait",
       HostScript({0x02, 0x05},
                  {Step::Receive(), Step::Silence(kHostPatienceMs)}),
       true,
       seconds(5),
       QORCAT_INCOMPLETE,
       {kRequest, kSignatureBlock}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    response_.fill(kUntouched);
    const auto start = Clock::now();
    if (!c.script) {
      const hostsim::UnansweredListener listener;
      ASSERT_TRUE(listener.ready());
      EXPECT_EQ(ExchangeWithoutHost(listener.port(), DefaultExchangeSettings()),
                c.expected);
      EXPECT_LT(Clock::now() - start, c.wait + kSlack);
      continue;
    }
    HostSimulator host(*c.script);
    ASSERT_TRUE(host.Start());
    const Outcome outcome =
        ExchangeWith(host,
                     c.withSignature ? std::span(kSignatureBlock)
                                     : std::span<const std::uint8_t>(),
                     DefaultExchangeSettings());
    EXPECT_LT(Clock::now() - start, c.wait + kSlack);
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_EQ(outcome.host.chunks, c.hostChunks);
    // No response arrived unless the host sent one before going silent.
    if (c.hostChunks.size() < 2) {
      EXPECT_TRUE(ResponseUntouchedFrom(0));
    }
  }
}

}  // namespace
}  // namespace qorcat::transport
