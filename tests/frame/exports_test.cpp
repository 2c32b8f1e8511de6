// The exports end to end: through libQorCatSSL.so, against the simulated
// host on the fixed ports 6002 and 17003.
#include <set>
#include <thread>

#include "approval/short_date.h"
#include "exports_fixture.h"
#include "framing/crc16.h"
#include "platform/local_date.h"

namespace qorcat {
namespace {

using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;

TEST_F(ExportsTest, ApprovalWithoutSignatureCompletes) {
  auto request = Request("D1      ");
  EXPECT_EQ(Approve(Qor_Approval, request), QORCAT_OK);
  EXPECT_TRUE(std::equal(kReply.begin(), kReply.end(), response_.begin()));
  // The library writes the serial number it drew into the caller's request at bytes 28 to 31, as
  // four zero-padded digits. Here the call drew 1, so the stored next serial below is "2".
  EXPECT_EQ(std::string(request.begin() + 28, request.begin() + 32), "0001");
  // The host's one conversation must hold the request exactly as the caller's buffer holds it
  // after the call, serial included, followed by the acknowledgment trailer.
  EXPECT_EQ(Received(approvalHost_, 1),
            std::vector<Bytes>{Concat(request, kAckTrailer)});
  EXPECT_EQ(NextSerial(), "2");
}

// Each export and its VB_ twin are called from the same stored serial. They must leave
// byte-identical requests in the caller's buffer and put byte-identical conversations on the wire.
TEST_F(ExportsTest, PlainAndVbTwinsPutTheSameBytesOnTheWire) {
  struct Pair {
    ApprovalExport plain;
    ApprovalExport twin;
    HostSimulator* host;
  };
  // Each pair names the host its export is expected to reach: the plain approval goes to
  // approvalHost_, and the H2_ approval goes to secureHost_.
  const Pair pairs[] = {{Qor_Approval, VB_Qor_Approval, &approvalHost_},
                        {H2_Qor_Approval, VB_H2_Qor_Approval, &secureHost_}};
  for (const auto& pair : pairs) {
    auto first = Request("D1      ");
    auto second = first;
    StoreNextSerial(41);
    EXPECT_EQ(Approve(pair.plain, first), QORCAT_OK);
    // The serial is reset because the first call advanced it. Without the reset, the twin would
    // draw 42 instead of 41, and neither comparison below would hold.
    StoreNextSerial(41);
    EXPECT_EQ(Approve(pair.twin, second), QORCAT_OK);
    const auto received = Received(*pair.host, 2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], received[1]);
    EXPECT_EQ(first, second);
  }
}

TEST_F(ExportsTest, UnusableRequestIsRefusedBeforeAnythingHappens) {
  StoreNextSerial(7);
  auto request = Request("D1      ");
  // A request cut to 46 bytes is refused, so a usable request is longer than that.
  auto shortRequest =
      std::vector<unsigned char>(request.begin(), request.begin() + 46);
  unsigned char* data = request.data();
  const int length = static_cast<int>(request.size());
  struct Case {
    const char* name;
    unsigned char* request;
    int length;
    unsigned char* response;
  };
  const Case cases[] = {
      {"null request", nullptr, length, response_.data()},
      {"46 bytes", shortRequest.data(), 46, response_.data()},
      {"10000 bytes", data, 10000, response_.data()},
      {"negative length", data, -5, response_.data()},
      {"null response", data, length, nullptr},
  };
  // Each case is refused by both approvals with QORCAT_BAD_REQUEST. This covers a null request or
  // response, a length that is too short, too long or negative.
  for (const auto& c : cases) {
    for (ApprovalExport approve : {Qor_Approval, H2_Qor_Approval}) {
      EXPECT_EQ(approve(c.request, c.length, "", nullptr, 0, c.response),
                QORCAT_BAD_REQUEST)
          << c.name;
    }
  }
  // No serial number was drawn, because the stored next serial is still 7. Neither host saw a
  // connection, so refusal happens before any network step.
  EXPECT_EQ(NextSerial(), "7");
  EXPECT_EQ(approvalHost_.ConversationCount(), 0u);
  EXPECT_EQ(secureHost_.ConversationCount(), 0u);
}

TEST_F(ExportsTest, IncompleteApprovalIsReversed) {
  StoreNextSerial(41);
  // The host breaks the conversation off after taking the request, so the approval is incomplete
  // and the library sends a reversal in a second conversation.
  approvalHost_.Enqueue(BrokenAfterRequest());
  auto request = Request("D1      ", "91234567890123456=2512", "000000001004");
  EXPECT_EQ(Approve(Qor_Approval, request), QORCAT_REVERSED);
  EXPECT_TRUE(std::equal(kReply.begin(), kReply.end(), response_.begin()));
  // The caller's request now carries the reversal's serial number.
  EXPECT_EQ(std::string(request.begin() + 28, request.begin() + 32), "0042");

  // The first conversation is the broken-off approval, and the second is the reversal.
  const auto received = Received(approvalHost_, 2);
  ASSERT_EQ(received.size(), 2u);
  const Bytes& reversal = received[1];
  const platform::LocalDate today = platform::Today();
  // Expected reversal: code R2 under the new serial 0042, with the original code D1 and serial
  // 0041. The account "1234567890123456" is taken from the track "91234567890123456=2512" by
  // dropping its leading digit and everything from '='. The amount is copied unchanged, and
  // today's short date is added.
  std::string expected =
      std::string("\x02\x00\x92", 3) + "TERM0001N" + std::string(16, ' ') +
      "0042R2      R2" + std::string("\x00\x51", 2) + "\x1C" + "D1" + "\x1C" +
      "0041" + "\x1C" + "1234567890123456" + "\x1C" + "000000001004" + "\x1C" +
      std::string(
          approval::ShortDate(today.year, today.month, today.day).view()) +
      "\x03";
  Bytes expectedBytes(expected.begin(), expected.end());
  std::uint8_t crc[2];
  // The CRC covers every byte through ETX, and its two bytes follow ETX.
  framing::StoreCrc(framing::Crc16(expectedBytes), crc);
  expectedBytes.insert(expectedBytes.end(), crc, crc + 2);
  EXPECT_EQ(reversal, Concat(expectedBytes, kAckTrailer));
  EXPECT_EQ(NextSerial(), "43");
}

TEST_F(ExportsTest, ReversalDecisionAndItsResults) {
  struct Case {
    const char* name;
    std::string code;
    Script reversalConversation;  // empty: no reversal expected
    int result;
  };
  // "  E1    " leads to a reversal that completes. "D1      " leads to a reversal the host breaks
  // off. "R2      " leads to no reversal at all.
  const Case cases[] = {
      {"reversal completes", "  E1    ", hostsim::StandardConversation(kReply),
       QORCAT_REVERSED},
      {"reversal breaks off",
       "D1      ",
       {Step::Send(hostsim::ReadySignal()), Step::Receive(), Step::Close()},
       QORCAT_REVERSAL_INCOMPLETE},
      {"code without reversal", "R2      ", {}, QORCAT_INCOMPLETE_NOT_REVERSED},
  };
  std::size_t conversations = 0;
  for (const auto& c : cases) {
    approvalHost_.Enqueue(BrokenAfterRequest());
    if (!c.reversalConversation.empty()) {
      approvalHost_.Enqueue(c.reversalConversation);
    }
    auto request = Request(c.code);
    EXPECT_EQ(Approve(Qor_Approval, request), c.result) << c.name;
    // When the call does not end reversed, the first four response bytes must be zero.
    if (c.result != QORCAT_REVERSED) {
      EXPECT_EQ(
          std::vector<unsigned char>(response_.begin(), response_.begin() + 4),
          std::vector<unsigned char>(4, 0))
          << c.name;
    }
    // The host's conversation count runs across all cases. Each case adds one conversation for the
    // broken approval, plus one more when a reversal was expected.
    conversations += c.reversalConversation.empty() ? 1 : 2;
    EXPECT_TRUE(
        approvalHost_.WaitForConversations(conversations, kHostFinishLimit));
    EXPECT_EQ(approvalHost_.ConversationCount(), conversations) << c.name;
  }
}

TEST_F(ExportsTest, FailureBeforeTheRequestIsNotReversed) {
  // The host's first byte is not the ready signal, so the call fails before the request is sent.
  approvalHost_.Enqueue({Step::Send({0x05})});
  auto request = Request("D1      ");
  response_.fill(0xEE);
  EXPECT_EQ(Approve(Qor_Approval, request), QORCAT_NO_READY_SIGNAL);
  // The 0xEE fill shows that the failed call did not write to the response.
  EXPECT_EQ(response_[0], 0xEE);
  EXPECT_TRUE(approvalHost_.WaitForConversations(1, kHostFinishLimit));
  // The pause gives a late reversal time to arrive. The count must still be one, because a failure
  // before the request owes no reversal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(approvalHost_.ConversationCount(), 1u);
}

TEST_F(ExportsTest, SecureModuleReversalTakesTheSecondDataArea) {
  secureHost_.Enqueue(BrokenAfterRequest());
  auto request = SecureModuleRequest();
  ASSERT_GT(request.size(), 90u);
  // Field 6 starts right after the FS at offset 89.
  ASSERT_EQ(request[89], 0x1C);
  EXPECT_EQ(Approve(H2_Qor_Approval, request), QORCAT_REVERSED);
  const auto received = Received(secureHost_, 2);
  ASSERT_EQ(received.size(), 2u);
  // The reversal is read with its last five bytes left off, and data field 3 must hold the digits
  // taken from field 6 of the secure-module request.
  const std::span<const std::uint8_t> reversal(received[1].data(),
                                               received[1].size() - 5);
  EXPECT_EQ(framing::DataField(reversal, 3), "1234567890");
  // The secure-module approval and its reversal go to the secure host only.
  EXPECT_EQ(approvalHost_.ConversationCount(), 0u);
}

// Owed reversals of both approvals, kept by the library and delivered by
// the VB_ twin to the port each was meant for, oldest first; the plain
// name then finds nothing left, and takes a null count.
TEST_F(ExportsTest, OwedReversalsGoBackToTheirOwnPortsThroughBothNames) {
  ::setenv("QORCAT_OWED_REVERSALS", "1", 1);
  // Two broken conversations per host mean that both the approval and its reversal break off, so
  // each host ends up owed a reversal.
  for (auto* host : {&approvalHost_, &secureHost_}) {
    host->Enqueue(BrokenAfterRequest());
    host->Enqueue(BrokenAfterRequest());
  }
  auto card = Request("D1      ");
  auto secure = Request("D1      ");
  const int cardResult = Approve(Qor_Approval, card);
  const int secureResult = Approve(H2_Qor_Approval, secure);
  ::unsetenv("QORCAT_OWED_REVERSALS");
  ASSERT_EQ(cardResult, QORCAT_REVERSAL_INCOMPLETE);
  ASSERT_EQ(secureResult, QORCAT_REVERSAL_INCOMPLETE);

  // The value -5 shows that the VB_ call writes the remaining count. It writes 0, because every
  // owed reversal was delivered.
  int stillOwed = -5;
  EXPECT_EQ(VB_QorCat_SendOwedReversals(&stillOwed), QORCAT_OK);
  EXPECT_EQ(stillOwed, 0);
  // The plain name accepts a null count and still succeeds, since nothing is left to send.
  EXPECT_EQ(QorCat_SendOwedReversals(nullptr), QORCAT_OK);

  for (auto* host : {&approvalHost_, &secureHost_}) {
    const auto received = Received(*host, 3);
    ASSERT_EQ(received.size(), 3u);
    // The third conversation on each host carries the same reversal bytes as the broken-off second
    // one, followed by the acknowledgment trailer.
    EXPECT_EQ(received[2], Concat(received[1], kAckTrailer));
  }
}

TEST_F(ExportsTest, CallsFromTwoThreadsAreSerialized) {
  constexpr int kEach = 5;
  auto approveMany = [] {
    // Each thread uses its own response buffer, so only the library's shared state is exercised.
    std::array<unsigned char, QORCAT_RESPONSE_SIZE> response{};
    for (int i = 0; i < kEach; ++i) {
      auto request = Request("D1      ");
      if (Qor_Approval(request.data(), static_cast<int>(request.size()), "",
                       nullptr, 0, response.data()) != QORCAT_OK) {
        ADD_FAILURE() << "approval " << i << " failed";
      }
    }
  };
  std::thread first(approveMany);
  std::thread second(approveMany);
  first.join();
  second.join();
  const auto received = Received(approvalHost_, 2 * kEach);
  std::set<std::string> serials;
  for (const auto& bytes : received) {
    serials.insert(std::string(bytes.begin() + 28, bytes.begin() + 32));
  }
  // Ten distinct serials across the ten requests the host received show that no serial number was
  // drawn twice while the threads ran together.
  EXPECT_EQ(serials.size(), std::size_t{2 * kEach});
}

}  // namespace
}  // namespace qorcat
