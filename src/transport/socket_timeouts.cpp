/*
 * Applies one time-out in milliseconds to both directions of a connected socket's waits.
 */
#include "transport/socket_timeouts.h"

namespace qorcat::transport {

int SetSocketTimeouts(platform::TcpSocket& socket, int milliseconds) {
  return platform::SetReceiveAndSendTimeouts(socket.handle(), milliseconds);
}

}  // namespace qorcat::transport
