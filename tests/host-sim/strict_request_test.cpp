// The simulated host refuses what a real host would: a request whose
// frame is wrong gets a decline that names every failed check, in its
// reason field and in the host's log; a lenient host answers it anyway.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "framing/caller_message.h"
#include "framing/message_builder.h"
#include "framing/message_stamp.h"
#include "host-sim/approval_conversation.h"
#include "host-sim/host_simulator.h"
#include "transport/host_exchange.h"

namespace qorcat::hostsim {
namespace {

using std::chrono::seconds;

// A request as a POS builds it and the library stamps it.
Bytes SoundRequest() {
  Bytes request(128);
  const std::string_view fields[] = {"01", "0000", "9410000000001234=2512",
                                     "00", "000000001004"};
  const auto length = framing::BuildMessage(
      request, {"POS00001", ' ', "0001", "D1", "D1"}, fields);
  request.resize(length.value());
  return request;
}

// request with byte offset set to value, its CRC stamped again so that
// only that byte is wrong.
Bytes Spoiled(std::size_t offset, std::uint8_t value) {
  Bytes request = SoundRequest();
  request[offset] = value;
  framing::StampCrc(request);
  return request;
}

class StrictHost {
 public:
  explicit StrictHost(bool lenient) : host_(Conversation(lenient, this)) {}

  bool Start() { return host_.Start(0); }

  // The host's reply to request, in one complete exchange.
  std::array<std::uint8_t, transport::kResponseSize> Exchange(
      const Bytes& request) {
    transport::ExchangeSettings settings;
    settings.timing.longTimeoutMs = 3000;
    settings.timing.shortTimeoutMs = 1000;
    settings.timing.pauseMs = 5;
    std::array<std::uint8_t, transport::kResponseSize> response{};
    const std::size_t earlier = host_.ConversationCount();
    EXPECT_EQ(transport::HostExchange("127.0.0.1", host_.port(), request, {},
                                      response, settings),
              0);
    EXPECT_TRUE(host_.WaitForConversations(earlier + 1, seconds(15)));
    return response;
  }

  std::vector<std::string> Notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }

 private:
  static Script Conversation(bool lenient, StrictHost* self) {
    ApprovalHostOptions options;
    options.note = [self](const std::string& line) { self->Note(line); };
    options.lenient = lenient;
    return ApprovalConversation(std::move(options));
  }

  void Note(const std::string& line) {
    std::lock_guard lock(mutex_);
    notes_.push_back(line);
  }

  std::mutex mutex_;
  std::vector<std::string> notes_;
  HostSimulator host_;
};

using Reply = std::array<std::uint8_t, transport::kResponseSize>;

// Data field k of the reply, up to its ETX.
std::string Field(const Reply& reply, int k) {
  std::array<char, transport::kResponseSize> text{};
  const int length =
      framing::ReadCallerField(reply.data(), static_cast<int>(reply.size()), k,
                               text.data(), static_cast<int>(text.size()));
  if (length >= 0) return text.data();
  // Built piece by piece: GCC 12 at -O3 warns wrongly on "(" + string.
  std::string failed = "(";
  failed += std::to_string(length);
  failed += ')';
  return failed;
}

bool Logged(const std::vector<std::string>& notes, const std::string& line) {
  return std::find(notes.begin(), notes.end(), line) != notes.end();
}

TEST(StrictHost, DeclinesEveryWrongFrameNamingTheCheck) {
  Bytes spaces(47, ' ');
  framing::StampCrc(spaces);  // the library stamps whatever it is given
  Bytes wrongCrc = SoundRequest();
  wrongCrc.back() ^= 0xFF;
  struct Case {
    const char* name;
    Bytes request;
    std::string reason;  // empty: approved
  };
  const Case cases[] = {
      {"sound", SoundRequest(), ""},
      {"47 spaces", spaces,
       "frame refused: no STX, length digits wrong, no ETX"},
      {"wrong CRC", wrongCrc, "frame refused: CRC wrong"},
      {"length digits one too many", Spoiled(2, 0x94),
       "frame refused: length digits wrong"},
      {"length digits not decimal", Spoiled(2, 0x9A),
       "frame refused: length digits wrong"},
      {"no STX", Spoiled(0, ' '), "frame refused: no STX"},
      {"no ETX", Spoiled(SoundRequest().size() - 3, ' '),
       "frame refused: no ETX"},
  };
  ASSERT_EQ(SoundRequest().size(), 93u);  // length digits 00 93
  StrictHost host(false);
  ASSERT_TRUE(host.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = host.Exchange(c.request);
    if (c.reason.empty()) {
      EXPECT_EQ(Field(reply, 1), "0000");
      EXPECT_EQ(Field(reply, 3), "APPROVED");
      continue;
    }
    EXPECT_EQ(Field(reply, 1), kFrameRefusedCode);
    EXPECT_EQ(Field(reply, 2), "");
    EXPECT_EQ(Field(reply, 3), c.reason);
    EXPECT_TRUE(Logged(host.Notes(), "declined: " + c.reason));
  }
}

TEST(StrictHost, LenientHostApprovesTheRequestOfSpaces) {
  Bytes spaces(47, ' ');
  framing::StampCrc(spaces);
  StrictHost host(true);
  ASSERT_TRUE(host.Start());
  const auto reply = host.Exchange(spaces);
  EXPECT_EQ(Field(reply, 1), "0000");
  for (const std::string& line : host.Notes()) {
    EXPECT_EQ(line.find("declined"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qorcat::hostsim
