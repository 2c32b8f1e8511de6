// The socket-level time-outs that bound every wait of a conversation.
#pragma once

#include "platform/socket.h"

namespace qorcat::transport {

// Sets the socket's receive time-out and then its send time-out to the
// given milliseconds. Returns the result of the second setting; -1 means
// failure.
int SetSocketTimeouts(platform::TcpSocket& socket, int milliseconds);

}  // namespace qorcat::transport
