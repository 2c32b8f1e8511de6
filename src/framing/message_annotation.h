// An annotated, readable view of the bytes of a host conversation: every
// frame field named, lengths and CRC checked, and the account never shown.
//
// Masking follows card_masking.h, applied to a message's whole data area
// before it is cut into fields and to a stream's bytes before they are cut
// into chunks. By the layout, data field 3 of a request or reversal (the
// card data) is shown as MaskAccount shows it and its field 5, the amount,
// as it is; a reply (short code "00") has the host's text in field 3, masked
// like any other text. No raw bytes of a message's data area are ever shown
// in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/card_masking.h"

namespace qorcat::framing {

// Any text as the annotator shows it: card data masked (card_masking.h),
// bytes outside printable ASCII as \xHH (so it is always one line).
std::string ShownText(std::string_view text);

// Bytes of a message that are shown only as their length, such as the
// secure module's identifiers: a header field or data field that overlaps
// one is shown as "(hidden, N bytes)".
struct HiddenRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Annotated lines for one host message (STX, length digits, header fields,
// second length, data fields, ETX, CRC right or wrong). Bytes beyond the
// length the message declares are reported, not annotated.
std::vector<std::string> AnnotateMessage(
    std::span<const std::uint8_t> bytes,
    std::span<const HiddenRange> hidden = {});

// Annotated lines for everything one side sent in a conversation, in
// order: host messages (as AnnotateMessage), ready signal, ACK x5, DLE DLE,
// final confirmations and signature blocks (type and size only); any other
// bytes in hex, card data among them masked.
std::vector<std::string> AnnotateStream(std::span<const std::uint8_t> bytes);

// Whether annotated lines report a failed check: a wrong STX, length
// digits, ETX or CRC, or a message or signature block cut short.
bool ReportsFailedCheck(const std::vector<std::string>& lines);

}  // namespace qorcat::framing
