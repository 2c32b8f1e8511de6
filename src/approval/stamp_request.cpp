/*
 * Writes a drawn serial number's four characters at the serial offset of the request, then stamps
 * the CRC.
 */
#include "approval/stamp_request.h"

#include <algorithm>

#include "framing/message_layout.h"
#include "framing/message_stamp.h"

namespace qorcat::approval {

SerialText StampRequest(std::span<std::uint8_t> request, int serialNumber) {
  const SerialText serial = FormatSerialNumber(serialNumber);
  std::copy(
      serial.begin(), serial.end(),
      request.subspan(framing::kSerialOffset, framing::kSerialSize).begin());
  // The CRC comes after the serial so that it covers the new digits.
  framing::StampCrc(request);
  return serial;
}

}  // namespace qorcat::approval
