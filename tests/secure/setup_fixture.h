// The secure-module setup end to end: through libQorCatSSL.so and
// H2_Secure_Setup, against the simulated host on the fixed port 17003 and
// the card-reader library that ctest put first on LD_LIBRARY_PATH for this
// program (QORCAT_READER_DIRECTORY), as a POS program would find it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "host-sim/host_simulator.h"
#include "host-sim/setup_conversation.h"
#include "host-sim/standard_conversation.h"
#include "qorcatssl.h"
#include "support/temp_dir.h"

namespace qorcat {

using hostsim::Bytes;
using namespace std::string_view_literals;

inline constexpr auto kHostFinishLimit = std::chrono::seconds(30);
// How long a connection that should never come is waited for.
inline constexpr auto kNoConnectionWait = std::chrono::milliseconds(500);
inline const Bytes kAckTrailer(5, 0x06);

// The operator's notices, byte for byte.
inline constexpr char kLibraryMissingNotice[] =
    "QorMSR32.dll 파일이 찾을수가 없습니다. ";
inline constexpr char kGetInfoMissingNotice[] =
    "MsrGetInfo 함수를  찾을 수 없습니다 .";
inline constexpr char kInfoUpdateMissingNotice[] =
    "MsrInfoUpdate 함수를  찾을 수 없습니다 .";

using SetupExport = int (*)(const char*, const char*, const char*);

inline Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The setup request for a trimmed first identifier, a 10-character second
// identifier field and a 16-character reader information field, laid out
// field by field, with its length digits and CRC.
inline Bytes ExpectedRequest(std::string_view firstId,
                             std::string_view secondField,
                             std::string_view infoField) {
  std::string text("\x02\x00\x00"sv);
  text += firstId;
  text +=
      "NAPS0000H000000000082"
      "EK      "
      "EK"
      "\x00\x64"sv;
  text += "\x1CH\x1C"sv;
  text += firstId;
  for (const std::string_view field :
       {secondField, "QORLINK  "sv, infoField, "3.5    "sv, "1.3.0.1   "sv}) {
    text += '\x1C';
    text += field;
  }
  text += '\x03';
  Bytes request = BytesOf(text);
  const int total = static_cast<int>(request.size()) + 2;
  framing::StoreBcdLength(total, std::span(request).subspan(1).first<2>());
  const std::uint16_t crc = framing::Crc16(request);
  request.push_back(static_cast<std::uint8_t>(crc >> 8));
  request.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  return request;
}

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* searchPath = std::getenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(
        searchPath != nullptr &&
        std::string_view(searchPath).starts_with(QORCAT_READER_DIRECTORY))
        << "run this program through ctest, which puts "
        << QORCAT_READER_DIRECTORY << " first on LD_LIBRARY_PATH";
    ::setenv("QORCATSSL_PROFILE", dir_.File("QorCatSSL.INI").c_str(), 1);
    ::setenv("QORMSR32_STATE", StatePath().c_str(), 1);
    ::setenv("QORMSR32_TRACE", TracePath().c_str(), 1);
    ::unsetenv("QORMSR32_GET_INFO_RESULT");
    ::unsetenv("QORMSR32_UPDATE_RESULT");
    QorCat_SetNoticeHandler(&CollectNotice, &notices_);
    ASSERT_TRUE(host_.Start(17003));
  }
  void TearDown() override {
    host_.Stop();
    QorCat_SetNoticeHandler(nullptr, nullptr);
    for (const char* name :
         {"QORCATSSL_PROFILE", "QORMSR32_STATE", "QORMSR32_TRACE",
          "QORMSR32_GET_INFO_RESULT", "QORMSR32_UPDATE_RESULT"}) {
      ::unsetenv(name);
    }
  }

  static void CollectNotice(const char* text, void* notices) {
    static_cast<std::vector<std::string>*>(notices)->emplace_back(text);
  }

  std::string StatePath() const { return dir_.File("QorMSR32.state"); }
  std::string TracePath() const { return dir_.File("trace.log"); }

  void WriteState(std::string_view text) const {
    std::ofstream(StatePath(), std::ios::binary | std::ios::trunc) << text;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The card-reader library's loads, unloads and calls since the last
  // ClearTrace, one per line.
  std::vector<std::string> Trace() const {
    std::istringstream in(ReadFile(TracePath()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearTrace() const { std::remove(TracePath().c_str()); }

  // What the host received in conversation `index`, once it has ended.
  Bytes Received(std::size_t index) {
    EXPECT_TRUE(host_.WaitForConversations(index + 1, kHostFinishLimit));
    const auto conversations = host_.Conversations();
    if (conversations.size() <= index) return {};
    return conversations[index].received;
  }
  // The request of a conversation that ended with the ACK x5 trailer.
  Bytes RequestOf(std::size_t index) {
    Bytes received = Received(index);
    if (received.size() < kAckTrailer.size() ||
        !std::equal(kAckTrailer.begin(), kAckTrailer.end(),
                    received.end() - 5)) {
      ADD_FAILURE() << "conversation " << index << " lacks the ACK trailer";
      return received;
    }
    received.resize(received.size() - kAckTrailer.size());
    return received;
  }
  bool NoConnectionCame() const {
    return !host_.WaitForConversations(1, kNoConnectionWait);
  }

  testing::TempDir dir_;
  std::vector<std::string> notices_;
  hostsim::HostSimulator host_{hostsim::SetupConversation()};
};

}  // namespace qorcat
