/*
 * Builds the default approval script: send the ready signal, answer the request with a fixed reply
 * or an echo, then answer the trailer. ConfirmationFor picks the short confirmation when the
 * trailer is exactly the acknowledgement and the ten-byte signature confirmation for any other
 * non-empty trailer.
 */
#include "host-sim/standard_conversation.h"

#include <algorithm>
#include <utility>

#include "framing/control_bytes.h"

namespace qorcat::hostsim {
namespace {

using framing::kAck;
using framing::kAcknowledgementSize;
using framing::kEnq;
using framing::kEsc;
using framing::kSignatureConfirmation;
using framing::kStx;

// A trailer of the right size that holds anything besides ACK does not count, and so gets the
// signature confirmation.
bool IsAcknowledgement(std::span<const std::uint8_t> trailer) {
  return trailer.size() == kAcknowledgementSize &&
         std::all_of(trailer.begin(), trailer.end(),
                     [](std::uint8_t byte) { return byte == kAck; });
}

}  // namespace

Bytes ReadySignal() { return {kStx, kEnq}; }

Bytes ConfirmationFor(std::span<const std::uint8_t> trailer) {
  if (trailer.empty()) return {};
  if (IsAcknowledgement(trailer)) return {0x00, kEsc, 0x00, 0x00, 0x00};
  return {kSignatureConfirmation,
          0x00,
          0x00,
          0x00,
          0x00,
          kEsc,
          0x00,
          0x00,
          0x00,
          0x00};
}

Script StandardConversation(Bytes reply) {
  return {
      Step::Send(ReadySignal()),
      Step::Respond(
          [reply = std::move(reply)](std::span<const std::uint8_t> request) {
            // The reply is captured by value, so every request gets the same bytes; empty means
            // echo.
            if (!reply.empty()) return reply;
            return Bytes(request.begin(), request.end());
          }),
      Step::Respond([](std::span<const std::uint8_t> trailer) {
        return ConfirmationFor(trailer);
      }),
  };
}

}  // namespace qorcat::hostsim
