/*
 * Recovers the request that actually went out from a buffer in which the library wrote a
 * reversal's serial. It reads the four-digit serial at its fixed offset, steps it back by one with
 * wrap-around, and writes it into a copy. The copy is kept only if the frame's CRC check then
 * passes.
 */
#include "request_after_reversal.h"

#include <algorithm>
#include <cstdio>

#include "framing/character_classes.h"
#include "framing/frame_check.h"
#include "framing/message_layout.h"

namespace qorcat::cli {
namespace {

constexpr int kLastSerialNumber = 9998;

// Gives nothing unless the buffer is long enough and all kSerialSize characters are digits.
std::optional<int> SerialNumber(std::span<const std::uint8_t> request) {
  const std::string text = SerialInRequest(request);
  if (text.size() != framing::kSerialSize ||
      !std::all_of(text.begin(), text.end(), framing::IsDigit)) {
    return std::nullopt;
  }
  return std::stoi(text);
}

}  // namespace

std::string SerialInRequest(std::span<const std::uint8_t> request) {
  if (request.size() < framing::kSerialOffset + framing::kSerialSize) {
    return {};
  }
  const auto serial =
      request.subspan(framing::kSerialOffset, framing::kSerialSize);
  return {serial.begin(), serial.end()};
}

std::optional<std::vector<std::uint8_t>> RequestAsSent(
    std::span<const std::uint8_t> bufferAfterReversal) {
  const auto reversalSerial = SerialNumber(bufferAfterReversal);
  if (!reversalSerial) return std::nullopt;
  // Wrap-around: 0042 becomes 0041, and 0001 or 0000 becomes 9998.
  const int previous =
      *reversalSerial <= 1 ? kLastSerialNumber : *reversalSerial - 1;
  // Room for any int; previous has four digits.
  char text[12];
  // %04d pads with zeros, for example 41 becomes "0041".
  std::snprintf(text, sizeof text, "%04d", previous);
  std::vector<std::uint8_t> request(bufferAfterReversal.begin(),
                                    bufferAfterReversal.end());
  std::copy(text, text + framing::kSerialSize,
            request.begin() + framing::kSerialOffset);
  // A set crc flag means the trailer does not match the restored bytes, so no request is returned.
  if (framing::CheckFrame(request).crc) return std::nullopt;
  return request;
}

}  // namespace qorcat::cli
