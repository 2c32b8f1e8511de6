/*
 * Re-encodes a certificate's decoded SubjectPublicKeyInfo to DER, hashes it with SHA-256, and
 * looks the digest up among the pins; CarriesPinnedKey relies on SpkiDigest and takes any failure
 * as no match.
 */
#include "transport/schannel/key_pin.h"

#include <algorithm>

namespace qorcat::transport {
namespace {

// CNG's name of SHA-256, as bcrypt.h spells it.
constexpr wchar_t kSha256[] = L"SHA256";

}  // namespace

bool SpkiDigest(PCCERT_CONTEXT certificate, SpkiPin& digest) noexcept {
  if (certificate == nullptr || certificate->pCertInfo == nullptr) {
    return false;
  }
  void* encoded = nullptr;
  DWORD encodedSize = 0;
  if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                           &certificate->pCertInfo->SubjectPublicKeyInfo,
                           CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded,
                           &encodedSize)) {
    return false;
  }
  const LocalMemory owned(encoded);
  // Goes in as the room in digest and comes back as the bytes written, so a shorter hash is
  // refused.
  DWORD digestSize = static_cast<DWORD>(digest.size());
  return CryptHashCertificate2(kSha256, 0, nullptr,
                               static_cast<const BYTE*>(encoded), encodedSize,
                               digest.data(), &digestSize) &&
         digestSize == digest.size();
}

bool CarriesPinnedKey(PCCERT_CONTEXT certificate,
                      const std::vector<SpkiPin>& pins) noexcept {
  // No digest means false without searching; an empty pin list also gives false.
  SpkiPin digest{};
  return SpkiDigest(certificate, digest) &&
         std::find(pins.begin(), pins.end(), digest) != pins.end();
}

}  // namespace qorcat::transport
