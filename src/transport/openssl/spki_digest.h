// The digest a host's key is pinned by, from its OpenSSL certificate.
#pragma once

#include <openssl/x509.h>

#include "transport/exchange_settings.h"

namespace qorcat::transport {

// The SHA-256 digest of the certificate's DER SubjectPublicKeyInfo; false
// when it cannot be encoded or hashed.
bool SpkiDigest(const X509* certificate, SpkiPin& digest) noexcept;

}  // namespace qorcat::transport
