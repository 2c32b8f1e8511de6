// The automatic reversal: which approvals need one, and the "R2" message
// that cancels an approval the host may have acted on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "approval/serial_number.h"
#include "approval/short_date.h"

namespace qorcat::approval {

using ReversalCode = std::array<char, 2>;

// The reversal codes, in the order they are tried.
inline constexpr std::array<std::string_view, 9> kReversalCodes = {
    "D1", "E1", "CC", "MS", "M3", "MC", "D3", "CU", "P1"};

// The reversal code for the request's transaction code (offsets 32-39, up
// to the first zero byte): the first code in table order that occurs in
// it; or, when none does but its third character is "!", its first two
// characters. Nothing when no reversal is sent.
std::optional<ReversalCode> DecideReversal(
    std::span<const std::uint8_t> request);

inline constexpr std::size_t kReversalBufferSize = 1024;
using ReversalBuffer = std::array<std::uint8_t, kReversalBufferSize>;

// What a reversal carries besides the request's header.
struct ReversalFields {
  ReversalCode code{};
  SerialText approvalSerial{};  // the serial of the approval reversed
  std::string_view accountText;
  std::string_view field5;
  DateText date{};
};

// Builds the reversal of request (at least its 44-byte header, whose
// offsets 28-31 already hold the reversal's own serial number) in a
// zero-filled buffer. An account text
// and field 5 too long for the buffer together are cut, the account text
// first, so the reversal always fits. Returns the total length.
std::size_t BuildReversal(std::span<const std::uint8_t> request,
                          const ReversalFields& fields, ReversalBuffer& buffer);

}  // namespace qorcat::approval
