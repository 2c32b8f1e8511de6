// Whether a host's own certificate carries one of the pinned keys: the
// SHA-256 digest of its DER SubjectPublicKeyInfo, as CryptoAPI encodes the
// key it decoded from the certificate.
#pragma once

#include <vector>

#include "transport/exchange_settings.h"
#include "transport/schannel/handles.h"

namespace qorcat::transport {

// The digest of the certificate's SubjectPublicKeyInfo; false when it
// cannot be encoded or hashed.
bool SpkiDigest(PCCERT_CONTEXT certificate, SpkiPin& digest) noexcept;

// True when the certificate's key digest is one of pins.
bool CarriesPinnedKey(PCCERT_CONTEXT certificate,
                      const std::vector<SpkiPin>& pins) noexcept;

}  // namespace qorcat::transport
