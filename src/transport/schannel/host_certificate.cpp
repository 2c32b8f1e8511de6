/*
 * Decides whether a host certificate is trusted without a chain engine. It must be within its
 * validity period now and carry the host's IPv4 address in its subjectAltName. It must also either
 * equal one of the pinned CA certificates or be signed directly by one of them that is a valid CA.
 * Only that one step of issuance is checked, and the checks stop at the first failure.
 */
#include "transport/schannel/host_certificate.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/socket.h"

namespace qorcat::transport {
namespace {

// A null time means the current system time; the call gives 0 only when that time is inside the
// certificate's validity period.
bool IsWithinValidity(PCCERT_CONTEXT certificate) {
  return CertVerifyTimeValidity(nullptr, certificate->pCertInfo) == 0;
}

// The extension decoded by CryptoAPI into memory the caller frees, or null
// when the certificate does not carry it or it does not decode.
LocalMemory DecodeExtension(PCCERT_CONTEXT certificate, const char* oid,
                            const char* structType) {
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(oid, info->cExtension, info->rgExtension);
  if (extension == nullptr) return nullptr;
  void* decoded = nullptr;
  DWORD decodedSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, structType,
                           extension->Value.pbData, extension->Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                           &decodedSize)) {
    return nullptr;
  }
  return LocalMemory(decoded);
}

bool NamesIpAddress(PCCERT_CONTEXT certificate, const char* hostAddress) {
  if (hostAddress == nullptr) return false;
  // Only text that ParseIpv4Address accepts can match, so the address must be IPv4.
  const platform::Ipv4Address address = platform::ParseIpv4Address(hostAddress);
  if (address == platform::kNoIpv4Address) return false;
  // The address is in network byte order, as the certificate stores it.
  std::array<BYTE, sizeof address> wanted{};
  std::memcpy(wanted.data(), &address, wanted.size());

  const LocalMemory decoded = DecodeExtension(
      certificate, szOID_SUBJECT_ALT_NAME2, X509_ALTERNATE_NAME);
  if (!decoded) return false;
  const auto* names = static_cast<const CERT_ALT_NAME_INFO*>(decoded.get());
  for (DWORD i = 0; i < names->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The length is compared before memcmp, so a 16-byte IPv6 entry is skipped and no shorter
    // entry is read past its end.
    if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
        entry.IPAddress.cbData == wanted.size() &&
        std::memcmp(entry.IPAddress.pbData, wanted.data(), wanted.size()) ==
            0) {
      return true;
    }
  }
  return false;
}

bool IsCertificateAuthority(PCCERT_CONTEXT certificate) {
  const LocalMemory decoded = DecodeExtension(
      certificate, szOID_BASIC_CONSTRAINTS2, X509_BASIC_CONSTRAINTS2);
  // A certificate without basicConstraints, or whose extension does not decode, is not taken as a
  // CA.
  return decoded &&
         static_cast<const CERT_BASIC_CONSTRAINTS2_INFO*>(decoded.get())->fCA;
}

bool IsSameCertificate(PCCERT_CONTEXT host, PCCERT_CONTEXT ca) {
  // The DER encodings must be equal byte for byte; the lengths are compared first so memcmp stays
  // in bounds.
  return host->cbCertEncoded == ca->cbCertEncoded &&
         std::memcmp(host->pbCertEncoded, ca->pbCertEncoded,
                     host->cbCertEncoded) == 0;
}

bool WasIssuedBy(PCCERT_CONTEXT host, PCCERT_CONTEXT ca) {
  // The name comparison and the CA and validity checks run first, and the signature is verified
  // only when they all pass.
  return CertCompareCertificateName(X509_ASN_ENCODING, &host->pCertInfo->Issuer,
                                    &ca->pCertInfo->Subject) &&
         IsCertificateAuthority(ca) && IsWithinValidity(ca) &&
         CryptVerifyCertificateSignatureEx(
             0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
             const_cast<CERT_CONTEXT*>(host),
             CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(ca),
             0, nullptr);
}

bool ChainsToPinnedCa(PCCERT_CONTEXT host, HCERTSTORE caCertificates) {
  // CertEnumCertificatesInStore frees the previous context it is given, so
  // only a context left over by an early return needs freeing.
  PCCERT_CONTEXT ca = nullptr;
  // When enumeration returns null, it has already freed the last context it was given.
  while ((ca = CertEnumCertificatesInStore(caCertificates, ca)) != nullptr) {
    if (IsSameCertificate(host, ca) || WasIssuedBy(host, ca)) {
      CertFreeCertificateContext(ca);
      return true;
    }
  }
  return false;
}

}  // namespace

bool HostCertificateIsTrusted(PCCERT_CONTEXT host, const char* hostAddress,
                              HCERTSTORE caCertificates) noexcept {
  // A null host or store is never trusted, and the store is scanned only after the cheaper checks
  // pass.
  return host != nullptr && caCertificates != nullptr &&
         IsWithinValidity(host) && NamesIpAddress(host, hostAddress) &&
         ChainsToPinnedCa(host, caCertificates);
}

}  // namespace qorcat::transport
