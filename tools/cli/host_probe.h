// The way to each configured host, as qorcat config --probe walks it: on
// both ports, the addresses, the connection, the TLS handshake and the
// ready signal, then a hang-up. No request is ever sent and no serial
// number drawn.
#pragma once

#include "settings/installation_settings.h"

namespace qorcat::cli {

// Prints what each host and port showed. True when the first host
// answered on both ports with the ready signal, its certificate's name
// and its key's pins matching wherever they are checked.
bool ProbeHosts(const settings::InstallationSettings& installation);

}  // namespace qorcat::cli
