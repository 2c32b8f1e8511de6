// The floor a chain's keys and signatures must reach from a TLS 1.2
// minimum up, the same the Linux build gets from OpenSSL's default
// security level: RSA, DSA and DH keys of at least 2048 bits, EC keys of
// at least 224, and no MD2, MD4, MD5 or SHA-1 signature on any certificate
// below the root. Used where the chain engine does not refuse these itself
// (Wine's does not).
#pragma once

#include "transport/schannel/handles.h"

namespace qorcat::transport {

// True when a key of the certificate (any of the chain, the root too) is
// below the floor. A key of another kind is left to the chain engine.
bool HasWeakKey(PCCERT_CONTEXT certificate) noexcept;

// True when the certificate is signed with MD2, MD4, MD5 or SHA-1.
bool HasWeakSignature(PCCERT_CONTEXT certificate) noexcept;

}  // namespace qorcat::transport
