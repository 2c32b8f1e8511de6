#include "framing/message_end.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "framing/bcd.h"
#include "framing/control_bytes.h"
#include "framing/message_layout.h"

namespace qorcat::framing {
namespace {

// STX and the two bytes of length digits.
constexpr std::size_t kLengthEnd = kLengthOffset + 2;

bool IsWholeFrame(std::span<const std::uint8_t> received) {
  if (received.size() < kLengthEnd) return false;
  const std::optional<int> declared =
      ReadDecimalBcdLength(received.subspan(kLengthOffset).first<2>());
  return declared.has_value() &&
         received.size() >=
             std::max<std::size_t>(static_cast<std::size_t>(*declared),
                                   kLengthEnd);
}

// DLE DLE breaks the conversation off; DLE and another byte is no frame.
bool IsDleSequence(std::span<const std::uint8_t> received) {
  return received.size() >= 2;
}

// ACK five times ends a download's data; any other byte after an ACK makes
// it no signal at all.
bool IsAckSequence(std::span<const std::uint8_t> received) {
  const auto acks =
      std::find_if(received.begin(), received.end(),
                   [](std::uint8_t byte) { return byte != kAck; });
  return acks != received.end() || received.size() >= kAcknowledgementSize;
}

}  // namespace

bool HoldsWholeMessage(std::span<const std::uint8_t> received) {
  if (received.empty()) return false;
  switch (received[0]) {
    case kStx:
      return IsWholeFrame(received);
    case kDle:
      return IsDleSequence(received);
    default:
      return true;
  }
}

bool HoldsWholeBlock(std::span<const std::uint8_t> received) {
  if (!received.empty() && received[0] == kAck) return IsAckSequence(received);
  return HoldsWholeMessage(received);
}

}  // namespace qorcat::framing
