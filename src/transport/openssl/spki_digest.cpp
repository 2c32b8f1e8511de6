/*
 * Encodes the certificate's SubjectPublicKeyInfo as DER and hashes it with SHA-256 into the pin.
 */
#include "transport/openssl/spki_digest.h"

#include <openssl/evp.h>

namespace qorcat::transport {

bool SpkiDigest(const X509* certificate, SpkiPin& digest) noexcept {
  unsigned char* der = nullptr;
  const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  if (size <= 0) return false;
  unsigned int digestSize = 0;
  // A digest of any other length than the pin's counts as failure.
  const bool hashed =
      EVP_Digest(der, static_cast<std::size_t>(size), digest.data(),
                 &digestSize, EVP_sha256(), nullptr) == 1 &&
      digestSize == digest.size();
  // The encoding is freed on both outcomes.
  OPENSSL_free(der);
  return hashed;
}

}  // namespace qorcat::transport
