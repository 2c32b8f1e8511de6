/*
 * Recognises a secure-module setup request by its size, frame, BCD length, CRC and a fixed 36-byte
 * run after its first identifier, and builds the host's answer to it. WithSetupAnswers wraps the
 * first respond step of a script. Setup requests then get SetupResponse addressed to the request's
 * own first identifier, and anything else goes to the step's earlier reply. SetupConversation
 * applies this to the standard conversation.
 */
#include "host-sim/setup_conversation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "framing/message_builder.h"
#include "framing/message_layout.h"
#include "host-sim/standard_conversation.h"

namespace qorcat::hostsim {
namespace {

using framing::kEtx;
using framing::kStx;
// A 99-byte request has an empty first identifier, and each identifier character adds two bytes.
// The 119-byte limit therefore allows at most 10 characters, and only odd sizes are valid.
constexpr std::size_t kShortestRequest = 99;
constexpr std::size_t kLongestRequest = 119;
// The identifier starts right after STX and the two BCD length bytes.
constexpr std::size_t kFirstIdOffset = 3;
constexpr std::size_t kHeaderSize = 44;
// The most spaces SetupResponse tries before giving up.
constexpr std::size_t kLongestFiller = 300;

// What follows the first identifier in every setup request.
constexpr std::string_view kFixedPart(
    "NAPS0000H000000000082"
    "EK      "
    "EK"
    "\x00\x64\x1CH\x1C",
    36);

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Only the first 44 bytes are checked, or the whole message when it is shorter.
bool HeaderReadsAsText(std::span<const std::uint8_t> message) {
  const auto header = message.first(std::min(kHeaderSize, message.size()));
  return std::none_of(header.begin(), header.end(), [](std::uint8_t byte) {
    return byte == 0x00 || byte == framing::kFs;
  });
}

}  // namespace

bool IsSetupRequest(std::span<const std::uint8_t> request) {
  const std::size_t size = request.size();
  if (size < kShortestRequest || size > kLongestRequest || size % 2 == 0) {
    return false;
  }
  // The BCD length in bytes 1 and 2 must equal the whole request's size, CRC included.
  if (request[0] != kStx ||
      framing::ReadBcdLength(request.subspan(1).first<2>()) !=
          static_cast<int>(size) ||
      request[size - 3] != kEtx) {
    return false;
  }
  // The CRC covers everything before its own two bytes, and its high byte comes first.
  const std::uint16_t crc = framing::Crc16(request.first(size - 2));
  if (request[size - 2] != (crc >> 8) || request[size - 1] != (crc & 0xFF)) {
    return false;
  }
  // Example: a 101-byte request has a 1-character identifier at offset 3, so the fixed part is
  // compared at offsets 4 to 39.
  const std::size_t firstIdLength = (size - kShortestRequest) / 2;
  return AsText(request).substr(kFirstIdOffset + firstIdLength,
                                kFixedPart.size()) == kFixedPart;
}

// The view points into request, so it is valid only while request is.
std::string_view SetupFirstId(std::span<const std::uint8_t> request) {
  if (!IsSetupRequest(request)) return {};
  return AsText(request).substr(kFirstIdOffset,
                                (request.size() - kShortestRequest) / 2);
}

Bytes SetupResponse(const SetupAnswer& answer, std::string_view terminalId) {
  std::array<std::uint8_t, 1024> buffer{};
  // Each extra space changes the message length and so its length digits. The first filler whose
  // header has no zero or FS byte wins. If BuildMessage gives no length, the search stops and
  // empty Bytes result.
  for (std::size_t fill = 0; fill <= kLongestFiller; ++fill) {
    const std::string filler(fill, ' ');
    const std::string_view fields[] = {
        "H",           "00",          answer.field3, answer.field4,
        answer.field5, answer.field6, filler};
    const auto length = framing::BuildMessage(
        buffer, {terminalId, 'N', "0082", "EK", "EK"}, fields);
    if (!length) break;
    const auto message = std::span(buffer).first(*length);
    if (HeaderReadsAsText(message))
      return Bytes(message.begin(), message.end());
  }
  return {};
}

Script WithSetupAnswers(Script other, SetupAnswer answer) {
  const auto respond = std::find_if(
      other.begin(), other.end(),
      [](const Step& step) { return step.kind == Step::Kind::kRespond; });
  if (respond == other.end()) return other;
  // The earlier reply moves into the new one. A non-setup request goes to it, or gets empty Bytes
  // when it was empty.
  respond->reply = [answer = std::move(answer),
                    inner = std::move(respond->reply)](
                       std::span<const std::uint8_t> request) -> Bytes {
    if (IsSetupRequest(request)) {
      TellConversationOutcome("answered the setup request");
      return SetupResponse(answer, SetupFirstId(request));
    }
    return inner ? inner(request) : Bytes();
  };
  return other;
}

// In the standard script the first respond step is the request's reply, so the trailer's
// confirmation step stays as it was.
Script SetupConversation(SetupAnswer answer) {
  return WithSetupAnswers(StandardConversation(), std::move(answer));
}

}  // namespace qorcat::hostsim
