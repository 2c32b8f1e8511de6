// An annotated, readable view of the bytes of a host conversation: every
// frame field named, lengths and CRC checked, and the account never shown.
//
// What is shown follows shown_text.h: card data masked by the one policy
// (card_masking.h), applied to a message's whole data area before it is
// cut into fields and to a stream's bytes before they are cut into chunks.
// No raw bytes of a message's data area are ever shown in hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framing/hidden_range.h"
#include "framing/shown_text.h"

namespace qorcat::framing {

// Annotated lines for one host message (STX, length digits, header fields,
// second length, data fields, ETX, CRC right or wrong). Bytes beyond the
// length the message declares are reported, not annotated. A header field
// or data field that overlaps a hidden range is shown as "(hidden, N
// bytes)".
std::vector<std::string> AnnotateMessage(
    std::span<const std::uint8_t> bytes,
    std::span<const HiddenRange> hidden = {});

// Annotated lines for everything one side sent in a conversation, in
// order (stream_decoding.h): host messages (as AnnotateMessage), ready
// signal, ACK x5, DLE DLE, final confirmations and signature blocks (type
// and size only); any other bytes in hex, card data among them masked.
std::vector<std::string> AnnotateStream(std::span<const std::uint8_t> bytes);

// Whether AnnotateStream(stream) reports a failed check: a host message
// too short for a frame or failing framing::CheckFrame (STX, length
// digits, ETX, CRC), or a signature block cut short.
bool ReportsFailedCheck(std::span<const std::uint8_t> stream);

}  // namespace qorcat::framing
