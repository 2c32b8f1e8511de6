#include "transport/schannel/address_name.h"

#include <array>
#include <cstring>

#include "platform/socket.h"

namespace qorcat::transport {
namespace {

const CERT_EXTENSION* FindExtension(PCCERT_CONTEXT certificate,
                                    const char* oid) {
  const CERT_INFO* info = certificate->pCertInfo;
  return CertFindExtension(oid, info->cExtension, info->rgExtension);
}

// The extension decoded by CryptoAPI into memory the caller frees, or null
// when it does not decode.
LocalMemory Decode(const CERT_EXTENSION& extension, const char* structType) {
  void* decoded = nullptr;
  DWORD decodedSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, structType,
                           extension.Value.pbData, extension.Value.cbData,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                           &decodedSize)) {
    return nullptr;
  }
  return LocalMemory(decoded);
}

bool IsIpAddress(
    const CERT_ALT_NAME_ENTRY& entry,
    const std::array<BYTE, sizeof(platform::Ipv4Address)>& wanted) {
  return entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
         entry.IPAddress.cbData == wanted.size() &&
         std::memcmp(entry.IPAddress.pbData, wanted.data(), wanted.size()) == 0;
}

}  // namespace

bool NamesIpv4Address(PCCERT_CONTEXT certificate,
                      const char* hostAddress) noexcept {
  if (certificate == nullptr || hostAddress == nullptr) return false;
  const platform::Ipv4Address address = platform::ParseIpv4Address(hostAddress);
  if (address == platform::kNoIpv4Address) return false;
  // The address is in network byte order, as the certificate stores it.
  std::array<BYTE, sizeof address> wanted{};
  std::memcpy(wanted.data(), &address, wanted.size());

  const CERT_EXTENSION* extension =
      FindExtension(certificate, szOID_SUBJECT_ALT_NAME2);
  if (extension == nullptr) return false;
  const LocalMemory decoded = Decode(*extension, X509_ALTERNATE_NAME);
  if (!decoded) return false;
  const auto* names = static_cast<const CERT_ALT_NAME_INFO*>(decoded.get());
  for (DWORD i = 0; i < names->cAltEntry; ++i) {
    if (IsIpAddress(names->rgAltEntry[i], wanted)) return true;
  }
  return false;
}

}  // namespace qorcat::transport
