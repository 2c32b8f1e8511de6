#include "host-sim/standard_conversation.h"

#include <algorithm>
#include <utility>

namespace qorcat::hostsim {
namespace {

constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kStx = 0x02;
constexpr std::size_t kAcknowledgementSize = 5;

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
  return {'S', 0x00, 0x00, 0x00, 0x00, kEsc, 0x00, 0x00, 0x00, 0x00};
}

Script StandardConversation(Bytes reply) {
  return {
      Step::Send(ReadySignal()),
      Step::Respond(
          [reply = std::move(reply)](std::span<const std::uint8_t> request) {
            if (!reply.empty()) return reply;
            return Bytes(request.begin(), request.end());
          }),
      Step::Respond([](std::span<const std::uint8_t> trailer) {
        return ConfirmationFor(trailer);
      }),
  };
}

}  // namespace qorcat::hostsim
