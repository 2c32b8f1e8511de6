/*
 * Finishes a host message frame in place. CompleteMessage writes ETX and the BCD total length,
 * then stamps the CRC over everything before the trailer. The CRC is written last so that it
 * covers the new length bytes. StoreSecondLength is a separate call, and it must run before
 * CompleteMessage if the CRC is to cover offsets 42-43.
 */
#include "framing/message_stamp.h"

#include "framing/bcd.h"
#include "framing/crc16.h"
#include "framing/message_layout.h"

namespace qorcat::framing {
namespace {

// ETX, then the CRC trailer.
constexpr std::size_t kTotalLengthAfterEtxOffset = 1 + kCrcSize;

}  // namespace

bool IsUsableRequest(const void* request, int length) {
  return request != nullptr && length >= kMinRequestLength &&
         length <= kMaxRequestLength;
}

void StampCrc(std::span<std::uint8_t> message) {
  const std::size_t covered = message.size() - kCrcSize;
  StoreCrc(Crc16(message.first(covered)),
           message.subspan(covered).first<kCrcSize>());
}

void StoreSecondLength(std::span<std::uint8_t> message, std::size_t etxOffset) {
  // Example: ETX at offset 60 gives a total of 63 and a second length of 63 - 41 = 22.
  const std::size_t total = etxOffset + kTotalLengthAfterEtxOffset;
  StoreBcdLength(static_cast<int>(total - kSecondLengthDifference),
                 message.subspan(kSecondLengthOffset).first<2>());
}

std::optional<std::size_t> CompleteMessage(std::span<std::uint8_t> buffer,
                                           std::size_t etxOffset) {
  const std::size_t total = etxOffset + kTotalLengthAfterEtxOffset;
  // Every check runs before the first write, so a refused message leaves buffer untouched. An
  // etxOffset below 44 would put ETX inside the header.
  if (etxOffset < kDataAreaOffset || total > buffer.size() ||
      total > static_cast<std::size_t>(kMaxRequestLength)) {
    return std::nullopt;
  }
  const auto message = buffer.first(total);
  message[etxOffset] = kEtx;
  StoreBcdLength(static_cast<int>(total),
                 message.subspan(kLengthOffset).first<2>());
  // Comes after the length bytes are written, because the CRC covers them.
  StampCrc(message);
  return total;
}

}  // namespace qorcat::framing
