// An approval whose serial number cannot be made durable: the flush fails
// through the platform layer's seam, against the simulated host over real
// TLS on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "approval/run_approval.h"
#include "approval/serial_number.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "platform/flush_fault.h"
#include "platform/private_profile.h"
#include "qorcatssl.h"
#include "support/temp_dir.h"
#include "support/test_dialog.h"

namespace qorcat::approval {
namespace {

using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;

constexpr auto kHostFinishLimit = std::chrono::seconds(15);
// Flushes a durable profile write makes on Linux: the file, its directory.
constexpr int kFlushesPerDraw = 2;

std::vector<unsigned char> Request(const std::string& code) {
  std::vector<unsigned char> request(512);
  const std::string_view fields[] = {"01", "0000", "94110000=2512",
                                     "00", "1004", "9"};
  const auto length = framing::BuildMessage(
      request, {"TERM0001", ' ', "0000", code, code.substr(0, 2)}, fields);
  request.resize(length.value_or(0));
  return request;
}

class SerialFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QORCATSSL_PROFILE", profile_.Path().c_str(), 1);
    ASSERT_TRUE(profile_.WriteString(kSettingsSection, kSerialNumberKey, "41"));
  }
  void TearDown() override {
    platform::StopFailingFlushesForTesting();
    ::unsetenv("QORCATSSL_PROFILE");
  }

  int Approve(HostSimulator& host, std::vector<unsigned char>& request) {
    response_.fill(0xEE);
    const ApprovalCall call{
        request.data(),  static_cast<int>(request.size()), "", nullptr, 0,
        response_.data()};
    return testing::CallOnLoopback(
        host.port(), [&](auto& dialog) { return RunApproval(dialog, call); });
  }

  // What each of the host's conversations received.
  static std::vector<Bytes> Received(HostSimulator& host, std::size_t count) {
    EXPECT_TRUE(host.WaitForConversations(count, kHostFinishLimit));
    std::vector<Bytes> received;
    for (const auto& conversation : host.Conversations()) {
      EXPECT_TRUE(conversation.handshakeCompleted);
      received.push_back(conversation.received);
    }
    return received;
  }

  std::string Stored() const {
    return profile_.ReadString(kSettingsSection, kSerialNumberKey);
  }

  testing::TempDir dir_;
  platform::PrivateProfile profile_{dir_.File("QorCatSSL.INI")};
  std::array<unsigned char, QORCAT_RESPONSE_SIZE> response_{};
};

// The request waits at the host's door and never goes through it; the
// number it would have carried is still the next one, so no number is
// lost and none went out twice.
TEST_F(SerialFlushTest, ApprovalWhoseSerialIsNotOnDiskSendsNothing) {
  HostSimulator host(hostsim::StandardConversation());
  ASSERT_TRUE(host.Start());
  auto request = Request("D1      ");
  platform::FailFlushesAfterForTesting(0);

  EXPECT_EQ(Approve(host, request), QORCAT_INTERNAL_FAILURE);

  EXPECT_EQ(Received(host, 1), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(response_[0], 0xEE);
  EXPECT_EQ(Stored(), "41");
  platform::StopFailingFlushesForTesting();
  auto next = Request("D1      ");
  EXPECT_EQ(Approve(host, next), QORCAT_OK);
  EXPECT_EQ(std::string(next.begin() + 28, next.begin() + 32), "0041");
}

// The approval went out and broke off; the reversal's serial number cannot
// be made durable, so the reversal stays at the door and the caller learns
// that it is still owed.
TEST_F(SerialFlushTest, ReversalWhoseSerialIsNotOnDiskIsStillOwed) {
  HostSimulator host(Script{Step::Send(hostsim::ReadySignal()), Step::Receive(),
                            Step::Send({0x10, 0x10})});
  host.Enqueue({Step::Send(hostsim::ReadySignal()), Step::Receive(),
                Step::Send({0x10, 0x10})});
  ASSERT_TRUE(host.Start());
  auto request = Request("D1      ");
  platform::FailFlushesAfterForTesting(kFlushesPerDraw);

  EXPECT_EQ(Approve(host, request), QORCAT_REVERSAL_INCOMPLETE);

  const auto received = Received(host, 2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(received[0].empty());
  EXPECT_TRUE(received[1].empty());
}

// A profile that is a pipe or an endless device holds the serial number
// nobody can read: the call neither waits on it nor writes over it, and
// gives -31 with nothing sent.
TEST_F(SerialFlushTest, AProfileThatIsAPipeOrADeviceGivesMinus31AtOnce) {
  HostSimulator host(hostsim::StandardConversation());
  host.Enqueue(hostsim::StandardConversation());
  ASSERT_TRUE(host.Start());
  const std::string fifo = dir_.File("fifo.INI");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir_.File("zero.INI");
  std::filesystem::create_symlink("/dev/zero", device);
  for (const std::string& path : {fifo, device}) {
    SCOPED_TRACE(path);
    ::setenv("QORCATSSL_PROFILE", path.c_str(), 1);
    auto request = Request("D1      ");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Approve(host, request), QORCAT_INTERNAL_FAILURE);
    // Its usual time: no wait on the file, only the simulator's handshake.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(10));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(device));
  for (const Bytes& received : Received(host, 2)) {
    EXPECT_TRUE(received.empty());
  }
}

}  // namespace
}  // namespace qorcat::approval
