#include "transport/schannel/chain_strength.h"

#include <cstring>

namespace qorcat::transport {
namespace {

constexpr DWORD kMinimumFiniteFieldBits = 2048;  // RSA, DSA, DH
constexpr DWORD kMinimumEllipticCurveBits = 224;

struct NamedSize {
  const char* oid;
  DWORD bits;
};

// The named curves by their size; a curve not named here is taken as weak.
constexpr NamedSize kCurves[] = {
    {"1.2.840.10045.3.1.1", 192},  // P-192
    {"1.3.132.0.33", 224},         // P-224
    {"1.2.840.10045.3.1.7", 256},  // P-256
    {"1.3.132.0.10", 256},         // secp256k1
    {"1.3.132.0.34", 384},         // P-384
    {"1.3.132.0.35", 521},         // P-521
};

constexpr const char* kFiniteFieldKeys[] = {
    szOID_RSA_RSA,
    "1.2.840.10040.4.1",     // DSA
    "1.2.840.113549.1.3.1",  // PKCS#3 DH
    "1.2.840.10046.2.1",     // X9.42 DH
};

constexpr const char* kWeakSignatures[] = {
    "1.2.840.113549.1.1.2",  // MD2 with RSA
    "1.2.840.113549.1.1.3",  // MD4 with RSA
    "1.2.840.113549.1.1.4",  // MD5 with RSA
    "1.2.840.113549.1.1.5",  // SHA-1 with RSA
    "1.3.14.3.2.3",          // MD5 with RSA (OIW)
    "1.3.14.3.2.29",         // SHA-1 with RSA (OIW)
    "1.3.14.3.2.27",         // DSA with SHA-1 (OIW)
    "1.2.840.10040.4.3",     // DSA with SHA-1
    "1.2.840.10045.4.1",     // ECDSA with SHA-1
};

bool IsOneOf(const char* oid, const auto& oids) {
  for (const char* listed : oids) {
    if (std::strcmp(oid, listed) == 0) return true;
  }
  return false;
}

// The size of the named curve in the key's parameters, 0 when it is not a
// curve named above.
DWORD CurveBits(const CERT_PUBLIC_KEY_INFO& key) {
  void* decoded = nullptr;
  DWORD decodedSize = 0;
  if (!CryptDecodeObjectEx(
          X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER,
          key.Algorithm.Parameters.pbData, key.Algorithm.Parameters.cbData,
          CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &decodedSize)) {
    return 0;
  }
  const LocalMemory owned(decoded);
  const char* curve = *static_cast<const LPSTR*>(decoded);
  for (const NamedSize& named : kCurves) {
    if (curve != nullptr && std::strcmp(curve, named.oid) == 0) {
      return named.bits;
    }
  }
  return 0;
}

}  // namespace

bool HasWeakKey(PCCERT_CONTEXT certificate) noexcept {
  CERT_PUBLIC_KEY_INFO& key = certificate->pCertInfo->SubjectPublicKeyInfo;
  const char* algorithm = key.Algorithm.pszObjId;
  if (algorithm == nullptr) return true;
  if (std::strcmp(algorithm, szOID_ECC_PUBLIC_KEY) == 0) {
    return CurveBits(key) < kMinimumEllipticCurveBits;
  }
  if (IsOneOf(algorithm, kFiniteFieldKeys)) {
    return CertGetPublicKeyLength(X509_ASN_ENCODING, &key) <
           kMinimumFiniteFieldBits;
  }
  return false;
}

bool HasWeakSignature(PCCERT_CONTEXT certificate) noexcept {
  const char* algorithm = certificate->pCertInfo->SignatureAlgorithm.pszObjId;
  return algorithm == nullptr || IsOneOf(algorithm, kWeakSignatures);
}

}  // namespace qorcat::transport
