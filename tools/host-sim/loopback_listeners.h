// Loopback endpoints that misbehave at the TCP level, for exercising a
// client's connect handling.
#pragma once

#include <vector>

#include "host-sim/owned_descriptor.h"

namespace qorcat::hostsim {

// A loopback port on which nothing listens (bound once to find a free
// number, then closed): connecting to it is refused. 0 on failure.
int ClosedLoopbackPort();

// A loopback listener that never accepts and whose queue is already full,
// so the system drops further connection attempts: a connect to it never
// completes.
class UnansweredListener {
 public:
  UnansweredListener();
  // False when the listener could not be set up.
  bool ready() const { return port_ != 0; }
  int port() const { return port_; }

 private:
  OwnedDescriptor listener_;
  // Connections that fill the queue (the first is queued, the rest wait).
  std::vector<OwnedDescriptor> fillers_;
  int port_ = 0;
};

}  // namespace qorcat::hostsim
