// Where a host message ends, for a transport that receives it in pieces:
// a TLS read returns at most one record, and a host may send one message
// in several.
#pragma once

#include <cstdint>
#include <span>

namespace qorcat::framing {

// Whether the bytes received so far hold a whole message: a frame once as
// many bytes as its length digits (after STX) declare have arrived, a
// break-off once DLE DLE has. A frame whose length digits are not decimal
// never is: it ends with its step's wait or a full buffer. Bytes that
// start neither are whole as they came, as one read always took them:
// where they end cannot be known.
bool HoldsWholeMessage(std::span<const std::uint8_t> received);

// The same for a rule-download block, which may also be the host's end of
// data (ACK five times): whole once five ACKs, or an ACK and then another
// byte, have arrived.
bool HoldsWholeBlock(std::span<const std::uint8_t> received);

}  // namespace qorcat::framing
