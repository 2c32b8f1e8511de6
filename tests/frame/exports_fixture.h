// The exports end to end: through libQorCatSSL.so, against the simulated
// host on the fixed ports 6002 and 17003.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "approval/serial_number.h"
#include "framing/data_field.h"
#include "framing/message_builder.h"
#include "host-sim/host_simulator.h"
#include "host-sim/standard_conversation.h"
#include "platform/private_profile.h"
#include "qorcatssl.h"
#include "support/temp_dir.h"

namespace qorcat {

using hostsim::Bytes;
using hostsim::HostSimulator;
using hostsim::Script;
using hostsim::Step;
using std::chrono::seconds;

// How long Received waits for the host's conversations to end.
inline constexpr auto kHostFinishLimit = seconds(30);
// Five 0x06 bytes, the same run that follows the length digits in a signature block.
inline const Bytes kAckTrailer(5, 0x06);
// A reply frame whose length bytes, 0x00 0x08, equal its eight bytes in all.
inline const Bytes kReply = {0x02, 0x00, 0x08, 'R', 'E', 'P', 'L', 'Y'};

using ApprovalExport = int (*)(unsigned char*, int, const char*,
                               const unsigned char*, int, unsigned char*);

// The header carries the terminal, a blank, the placeholder serial "0000", the code and the code's
// first two characters. A failed build leaves an empty request.
inline std::vector<unsigned char> Request(
    const std::string& code, const std::string& field3 = "94110000=2512",
    const std::string& field5 = "1004") {
  std::vector<unsigned char> request(512);
  const std::string_view fields[] = {"01", "0000", field3, "00", field5, "9"};
  const auto length = framing::BuildMessage(
      request, {"TERM0001", ' ', "0000", code, code.substr(0, 2)}, fields);
  request.resize(length.value_or(0));
  return request;
}

// A secure-module request whose second length, 51, puts its second data
// area (the account "ABCDE1234567890=2512") at offset 90, right after the
// FS at 89 that ends field 5.
inline std::vector<unsigned char> SecureModuleRequest() {
  std::vector<unsigned char> request(512);
  const std::string_view fields[] = {"01",
                                     "0000",
                                     "94110000=2512",
                                     "00",
                                     "1004",
                                     "pad-to-ninety-",
                                     "s0",
                                     "s1",
                                     "s2",
                                     "s3",
                                     "ABCDE1234567890=2512"};
  request.resize(
      framing::BuildMessage(request,
                            {"TERM0001", ' ', "0000", "D1      ", "D1"}, fields)
          .value_or(0));
  // Bytes 42 and 43 are rewritten only when the build produced them, so a failed, empty build is
  // never written past its end.
  if (request.size() > 44) {
    request[42] = 0x00;
    request[43] = 0x51;
  }
  return request;
}

// The conversation a host has when the reply never makes it back.
inline Script BrokenAfterRequest() {
  // The host takes the request, then sends 0x10 0x10 in place of kReply.
  return {Step::Send(hostsim::ReadySignal()), Step::Receive(),
          Step::Send({0x10, 0x10})};
}

class ExportsTest : public ::testing::Test {
 protected:
  // The profile path is set before any export runs, so draws use this fixture's profile, which
  // StoreNextSerial and NextSerial also touch.
  void SetUp() override {
    ::setenv("QORCATSSL_PROFILE", profile_.Path().c_str(), 1);
    // A host that cannot bind its fixed port stops the test in SetUp.
    ASSERT_TRUE(approvalHost_.Start(6002));
    ASSERT_TRUE(secureHost_.Start(17003));
  }
  void TearDown() override {
    approvalHost_.Stop();
    secureHost_.Stop();
    ::unsetenv("QORCATSSL_PROFILE");
  }

  // Stores the number the next draw will use, as decimal text. For example, 5 makes the next
  // approval carry 0005 and leaves "6" behind.
  void StoreNextSerial(int next) {
    ASSERT_TRUE(profile_.WriteString(approval::kSettingsSection,
                                     approval::kSerialNumberKey,
                                     std::to_string(next)));
  }
  std::string NextSerial() const {
    return profile_.ReadString(approval::kSettingsSection,
                               approval::kSerialNumberKey);
  }

  // response_ is filled with 0xEE first, so a test can tell which bytes the export never wrote; an
  // empty signature passes the vector's data() with a size of 0.
  int Approve(ApprovalExport approve, std::vector<unsigned char>& request,
              const char* signatureType = "",
              const std::vector<unsigned char>& signature = {}) {
    response_.fill(0xEE);
    return approve(request.data(), static_cast<int>(request.size()),
                   signatureType, signature.data(),
                   static_cast<int>(signature.size()), response_.data());
  }

  // What the host received in its conversations, after they ended.
  std::vector<Bytes> Received(HostSimulator& host, std::size_t count) {
    // A timeout is reported, but the bytes of every conversation held so far are still returned,
    // whatever their count.
    EXPECT_TRUE(host.WaitForConversations(count, kHostFinishLimit));
    std::vector<Bytes> received;
    for (const auto& conversation : host.Conversations()) {
      received.push_back(conversation.received);
    }
    return received;
  }

  testing::TempDir dir_;
  platform::PrivateProfile profile_{dir_.File("QorCatSSL.INI")};
  // Both hosts answer each request with kReply.
  HostSimulator approvalHost_{hostsim::StandardConversation(kReply)};
  HostSimulator secureHost_{hostsim::StandardConversation(kReply)};
  std::array<unsigned char, QORCAT_RESPONSE_SIZE> response_{};
};

// The bytes a host should see: the request followed by b.
inline Bytes Concat(const std::vector<unsigned char>& a, const Bytes& b) {
  Bytes all(a.begin(), a.end());
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

}  // namespace qorcat
