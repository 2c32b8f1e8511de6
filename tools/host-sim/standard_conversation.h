// The host's side of a complete approval conversation, as the simulator
// plays it unless a test asks for something else.
#pragma once

#include <span>

#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// 02 05: the ready signal (ENQ at index 1).
Bytes ReadySignal();

// The final confirmation for the trailer the client sent: 00 1B 00 00 00
// (ESC at index 1) after ACK x5; after a signature block, ten bytes
// starting with 'S' and holding ESC at index 5. Nothing for no trailer.
Bytes ConfirmationFor(std::span<const std::uint8_t> trailer);

// Ready signal; the reply to the request (`reply`, or the request itself
// echoed when `reply` is empty); the confirmation for the trailer.
Script StandardConversation(Bytes reply = {});

}  // namespace qorcat::hostsim
