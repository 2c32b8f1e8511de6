// The host's address in its certificate, checked where the SSL chain
// policy (which matches names, and the common name too) does not.
#pragma once

#include "transport/schannel/handles.h"

namespace qorcat::transport {

// True when the certificate carries hostAddress (an IPv4 or IPv6
// address) as an IP address in its subjectAltName. The common name never
// counts.
bool NamesIpAddress(PCCERT_CONTEXT certificate,
                    const char* hostAddress) noexcept;

}  // namespace qorcat::transport
