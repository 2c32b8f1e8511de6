// The checks the Schannel TLS session makes on the host's certificate when
// a CA is pinned (Schannel itself is told to validate nothing).
#pragma once

#include "transport/schannel/handles.h"

namespace qorcat::transport {

// True when the host's certificate is within its validity period, carries
// hostAddress (dotted IPv4) as an IP address in its subjectAltName, and
// either is one of the CA certificates or was issued and signed by one of
// them that is a CA and within its own validity period.
bool HostCertificateIsTrusted(PCCERT_CONTEXT host, const char* hostAddress,
                              HCERTSTORE caCertificates) noexcept;

}  // namespace qorcat::transport
