#include "approval/stamp_request.h"

#include <algorithm>

#include "approval/bcd.h"
#include "approval/crc16.h"
#include "approval/message_layout.h"

namespace qorcat::approval {

bool IsUsableRequest(const void* request, int length) {
  return request != nullptr && length >= kMinRequestLength &&
         length <= kMaxRequestLength;
}

void StampCrc(std::span<std::uint8_t> message) {
  const std::size_t covered = message.size() - kCrcSize;
  StoreCrc(Crc16(message.first(covered)),
           message.subspan(covered).first<kCrcSize>());
}

SerialText StampRequest(std::span<std::uint8_t> request, int serialNumber) {
  const SerialText serial = FormatSerialNumber(serialNumber);
  std::copy(serial.begin(), serial.end(),
            request.subspan(kSerialOffset, kSerialSize).begin());
  StampCrc(request);
  return serial;
}

SerialText StampRequest(std::span<std::uint8_t> request,
                        const platform::PrivateProfile& profile) {
  return StampRequest(request, DrawSerialNumber(profile));
}

std::optional<std::size_t> CompleteMessage(std::span<std::uint8_t> buffer,
                                           std::size_t etxOffset) {
  const std::size_t total = etxOffset + 1 + kCrcSize;
  if (etxOffset < kDataAreaOffset || total > buffer.size() ||
      total > static_cast<std::size_t>(kMaxRequestLength)) {
    return std::nullopt;
  }
  const auto message = buffer.first(total);
  message[etxOffset] = kEtx;
  StoreBcdLength(static_cast<int>(total),
                 message.subspan(kLengthOffset).first<2>());
  StampCrc(message);
  return total;
}

}  // namespace qorcat::approval
