// The host's printed record of one conversation: what the client sent,
// annotated (host messages field by field with the account masked, control
// sequences named, signature blocks by type and size). No raw bytes of a
// message's data area are ever printed.
#pragma once

#include <string>
#include <vector>

#include "host-sim/host_simulator.h"

namespace qorcat::hostsim {

// A first line "conversation NUMBER port PORT: ...", then the annotated
// lines of everything received.
std::vector<std::string> DumpConversation(long number, int port,
                                          const Conversation& conversation);

}  // namespace qorcat::hostsim
