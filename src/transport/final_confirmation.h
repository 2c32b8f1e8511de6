// The host's final confirmation, the last message of a conversation. It is
// read within the short wait into a buffer whose size depends on what the
// client sent last (its layouts: framing/control_bytes.h), until that
// buffer is full or the byte that completes the conversation has arrived.
#pragma once

#include "transport/host_connection.h"

namespace qorcat::transport {

// QORCAT_OK when the confirmation after a signature block completes the
// conversation, otherwise QORCAT_INCOMPLETE.
int ReadSignatureConfirmation(HostConnection& connection);

// QORCAT_OK when the confirmation after the acknowledgement trailer or a
// completion message completes the conversation, otherwise
// QORCAT_INCOMPLETE.
int ReadConfirmation(HostConnection& connection);

}  // namespace qorcat::transport
