// The web console's switch of the host's behaviour, through real
// exchanges with the simulated host: each action does to the next approval
// request what it says, one set for the next request is used up by it,
// one set until changed is not, a reversal is broken off only after
// "break off the reversal too" and only on its first try, and the
// console's record links each reversal to the approval it reverses.
#include "host-sim/host_behaviour.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framing/caller_message.h"
#include "framing/message_builder.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/console_log.h"
#include "host-sim/host_simulator.h"
#include "transport/host_exchange.h"

namespace qorcat::hostsim {
namespace {

using std::chrono::seconds;
using Reply = std::array<std::uint8_t, transport::kResponseSize>;

constexpr int kComplete = 0;
constexpr int kIncomplete = 1;

Bytes Message(std::string_view serial, std::string_view code,
              std::span<const std::string_view> fields) {
  Bytes message(256);
  const auto length = framing::BuildMessage(
      message, {"POS00001", ' ', serial, code, code.substr(0, 2)}, fields);
  message.resize(length.value());
  return message;
}

Bytes Request(std::string_view serial) {
  const std::string_view fields[] = {"01", "0000", "9410000000001234=2512",
                                     "00", "000000001004"};
  return Message(serial, "D1", fields);
}

// A reversal of the approval with approvalSerial, as the library builds
// one: the approval's serial as its second data field.
Bytes Reversal(std::string_view serial, std::string_view approvalSerial) {
  const std::string_view fields[] = {"D1", approvalSerial, "410000000001234",
                                     "000000001004", "261213"};
  return Message(serial, "R2", fields);
}

std::string Field(const Reply& reply, int k) {
  std::array<char, transport::kResponseSize> text{};
  const int length =
      framing::ReadCallerField(reply.data(), static_cast<int>(reply.size()), k,
                               text.data(), static_cast<int>(text.size()));
  return length >= 0 ? std::string(text.data()) : std::string("(none)");
}

class SwitchedHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ApprovalHostOptions options;
    options.behaviour = behaviour_;
    host_ = std::make_unique<HostSimulator>(
        ApprovalConversation(std::move(options)));
    host_->SetConcurrency(2);
    ASSERT_TRUE(host_->Start(0));
  }

  // One exchange; the client waits at most longWaitMs for the reply.
  int Exchange(const Bytes& message, Reply& reply, int longWaitMs = 3000) {
    transport::ExchangeSettings settings;
    settings.timing.longTimeoutMs = longWaitMs;
    settings.timing.shortTimeoutMs = 1000;
    settings.timing.pauseMs = 5;
    const std::size_t earlier = host_->ConversationCount();
    const int result = transport::HostExchange("127.0.0.1", host_->port(),
                                               message, {}, reply, settings);
    EXPECT_TRUE(host_->WaitForConversations(earlier + 1, seconds(15)));
    return result;
  }

  std::string LastOutcome() const {
    return host_->Conversations().back().outcome;
  }

  void Set(HostAction action, bool untilChanged = false) {
    HostBehaviour behaviour;
    behaviour.action = action;
    behaviour.untilChanged = untilChanged;
    behaviour.replyCode = "0051";
    behaviour.delaySeconds = 1;
    ASSERT_EQ(CheckBehaviour(behaviour), "");
    behaviour_->Set(behaviour);
  }

  std::shared_ptr<BehaviourSwitch> behaviour_ =
      std::make_shared<BehaviourSwitch>();
  std::unique_ptr<HostSimulator> host_;
};

TEST_F(SwitchedHost, EachActionDoesWhatItSaysToTheNextRequestOnly) {
  struct Case {
    HostAction action;
    int result;
    std::string replyCode;  // data field 1 of a complete exchange
    std::string outcome;
  };
  const Case cases[] = {
      {HostAction::kApprove, kComplete, "0000", "approved"},
      {HostAction::kDecline, kComplete, "0051", "declined 0051"},
      {HostAction::kRefuseFrame, kComplete, std::string(kFrameRefusedCode),
       "refused the frame"},
      {HostAction::kBreakOff, kIncomplete, "", "broke off"},
      {HostAction::kAnswerLate, kComplete, "0000", "approved after 1 s"},
  };
  int serial = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ActionName(c.action)));
    Set(c.action);
    Reply reply{};
    const std::string text = std::to_string(1000 + serial++);
    EXPECT_EQ(Exchange(Request(text), reply), c.result);
    if (c.result == kComplete) {
      EXPECT_EQ(Field(reply, 1), c.replyCode);
    }
    EXPECT_EQ(LastOutcome(), c.outcome);
    // Used up: the request after it is approved.
    EXPECT_EQ(Exchange(Request(std::to_string(1000 + serial++)), reply),
              kComplete);
    EXPECT_EQ(LastOutcome(), "approved");
  }
  // The late answer waited its second before the reply went out.
  const auto conversations = host_->Conversations();
  const auto& late = conversations[conversations.size() - 2];
  for (const StepTime& time : late.stepTimes) {
    if (time.step == "held reply") {
      EXPECT_GE(time.took, std::chrono::milliseconds(1000));
    }
  }
}

TEST_F(SwitchedHost, SilenceLastsUntilTheClientGivesUp) {
  Set(HostAction::kSilent);
  Reply reply{};
  EXPECT_EQ(Exchange(Request("0001"), reply, 500), kIncomplete);
  EXPECT_EQ(LastOutcome(), "stayed silent");
  EXPECT_EQ(host_->Conversations().back().sent.size(), 1u);  // ready only
}

TEST_F(SwitchedHost, UntilChangedHoldsUntilChanged) {
  Set(HostAction::kDecline, true);
  Reply reply{};
  for (const char* serial : {"0001", "0002"}) {
    EXPECT_EQ(Exchange(Request(serial), reply), kComplete);
    EXPECT_EQ(Field(reply, 1), "0051");
  }
  Set(HostAction::kApprove, true);
  EXPECT_EQ(Exchange(Request("0003"), reply), kComplete);
  EXPECT_EQ(Field(reply, 1), "0000");
  EXPECT_EQ(behaviour_->Applied(), 2u);
}

TEST_F(SwitchedHost, ReversalBrokenOffOnceAndLinkedToItsApproval) {
  Reply reply{};
  // A plain break-off: its reversal is delivered at once.
  Set(HostAction::kBreakOff);
  EXPECT_EQ(Exchange(Request("0001"), reply), kIncomplete);
  EXPECT_EQ(Exchange(Reversal("0002", "0001"), reply), kComplete);
  EXPECT_EQ(Field(reply, 3), "REVERSED");
  // The reversal too: its first try is broken off, a later one delivered.
  Set(HostAction::kBreakOffReversalToo);
  EXPECT_EQ(Exchange(Request("0003"), reply), kIncomplete);
  EXPECT_EQ(Exchange(Reversal("0004", "0003"), reply), kIncomplete);
  EXPECT_EQ(Exchange(Reversal("0004", "0003"), reply), kComplete);

  ConsoleLog log;
  for (const Conversation& conversation : host_->Conversations()) {
    log.Add(host_->port(), conversation);
  }
  const auto entries = log.Entries();  // newest first
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[4].kind, "approval");
  EXPECT_EQ(ReversalSummary(entries[4]), "delivered");
  EXPECT_EQ(entries[3].kind, "reversal");
  EXPECT_EQ(entries[3].reversedSerial, "0001");
  EXPECT_EQ(ReversalSummary(entries[2]), "owed, delivered later");
  EXPECT_EQ(entries[1].outcome, "broke off");
  EXPECT_EQ(entries[0].outcome, "reversed");
  // The account never shows, neither annotated nor in hex.
  for (const ConsoleEntry& entry : entries) {
    for (const std::string& line : entry.receivedLines) {
      EXPECT_EQ(line.find("410000000001234"), std::string::npos) << line;
    }
    EXPECT_EQ(entry.receivedHex.find("343130303030303030303031323334"),
              std::string::npos);
  }
}

TEST(HostBehaviour, RefusesFieldsThatDoNotFitTheAction) {
  struct Case {
    HostAction action;
    std::string replyCode;
    int delaySeconds;
    bool accepted;
  };
  const Case cases[] = {
      {HostAction::kDecline, "0051", 0, true},
      {HostAction::kDecline, "51", 0, false},
      {HostAction::kDecline, "0000", 0, false},
      {HostAction::kDecline, "00 1", 0, false},
      {HostAction::kAnswerLate, "", 1, true},
      {HostAction::kAnswerLate, "", 0, false},
      {HostAction::kAnswerLate, "", kLongestAnswerDelaySeconds + 1, false},
      {HostAction::kBreakOff, "", 0, true},
  };
  for (const Case& c : cases) {
    HostBehaviour behaviour;
    behaviour.action = c.action;
    behaviour.replyCode = c.replyCode;
    behaviour.delaySeconds = c.delaySeconds;
    EXPECT_EQ(CheckBehaviour(behaviour).empty(), c.accepted)
        << ActionName(c.action) << " " << c.replyCode << " " << c.delaySeconds;
  }
  for (const auto action :
       {HostAction::kApprove, HostAction::kSilent, HostAction::kRefuseFrame}) {
    EXPECT_EQ(ParseAction(ActionName(action)), action);
  }
  EXPECT_FALSE(ParseAction("approve "));
}

}  // namespace
}  // namespace qorcat::hostsim
