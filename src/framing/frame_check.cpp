/*
 * Checks the frame bytes of a host message, and finds a message at the front of received bytes.
 * CheckFrame reports STX, length digit, ETX and CRC faults independently of each other, using the
 * helpers below. DeclaredMessage uses the same length and ETX helpers, trusts the length digits to
 * cut the message and leaves the CRC unchecked.
 */
#include "framing/frame_check.h"

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "framing/message_layout.h"

namespace qorcat::framing {
namespace {

// ETX and the CRC trailer end every message.
constexpr std::size_t kEtxFromEnd = 1 + kCrcSize;

std::optional<int> LengthDigits(std::span<const std::uint8_t> message) {
  // With fewer than two bytes after STX there is no length, and CheckFrame then marks the length
  // digits wrong.
  if (message.size() < kLengthOffset + 2) return std::nullopt;
  return ReadDecimalBcdLength(message.subspan(kLengthOffset).first<2>());
}

bool HasEtx(std::span<const std::uint8_t> message) {
  return message.size() >= kEtxFromEnd &&
         message[message.size() - kEtxFromEnd] == kEtx;
}

bool HasCrc(std::span<const std::uint8_t> message) {
  if (message.size() < kCrcSize) return false;
  const std::size_t covered = message.size() - kCrcSize;
  std::uint8_t expected[kCrcSize];
  StoreCrc(Crc16(message.first(covered)), expected);
  return message[covered] == expected[0] && message[covered + 1] == expected[1];
}

}  // namespace

FrameFaults CheckFrame(std::span<const std::uint8_t> message) {
  const auto declared = LengthDigits(message);
  // Each fault is judged on its own, so an empty message has all four set.
  return {.stx = message.empty() || message[0] != kStx,
          .lengthDigits = !declared ||
                          static_cast<std::size_t>(*declared) != message.size(),
          .etx = !HasEtx(message),
          .crc = !HasCrc(message)};
}

std::optional<std::span<const std::uint8_t>> DeclaredMessage(
    std::span<const std::uint8_t> bytes) {
  const auto declared = LengthDigits(bytes);
  // A declared length past bytes.size() means the whole message has not yet arrived, so nothing is
  // returned rather than a partial span.
  if (!declared || *declared < kMinRequestLength ||
      static_cast<std::size_t>(*declared) > bytes.size()) {
    return std::nullopt;
  }
  const auto message = bytes.first(static_cast<std::size_t>(*declared));
  if (message[0] != kStx || message[kDataAreaOffset] != kFs ||
      !HasEtx(message)) {
    return std::nullopt;
  }
  return message;
}

}  // namespace qorcat::framing
