// The host's final confirmation, the last message of a conversation. It is
// read within the short wait into a buffer whose size depends on what the
// client sent last, until that buffer is full or the byte that completes
// the conversation has arrived.
#pragma once

#include <cstddef>

#include "transport/host_connection.h"

namespace qorcat::transport {

// After a signature block the confirmation is read into this many bytes;
// ESC at kSignatureConfirmationEscIndex or kSignatureConfirmation at index
// 0 completes the conversation.
inline constexpr std::size_t kSignatureConfirmationSize = 10;
inline constexpr std::size_t kSignatureConfirmationEscIndex = 5;

// After the acknowledgement trailer, and after a rule download's completion
// message, it is read into this many bytes (as many as the trailer has);
// ESC at kConfirmationEscIndex completes the conversation.
inline constexpr std::size_t kConfirmationSize = 5;
inline constexpr std::size_t kConfirmationEscIndex = 1;

// QORCAT_OK when the confirmation after a signature block completes the
// conversation, otherwise QORCAT_INCOMPLETE.
int ReadSignatureConfirmation(HostConnection& connection);

// QORCAT_OK when the confirmation after the acknowledgement trailer or a
// completion message completes the conversation, otherwise
// QORCAT_INCOMPLETE.
int ReadConfirmation(HostConnection& connection);

}  // namespace qorcat::transport
