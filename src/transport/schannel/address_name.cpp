#include "transport/schannel/address_name.h"

#include <span>
#include <string>

#include "platform/address_text.h"
#include "platform/deadline.h"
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

// The entry's IP address as text, in the form platform::AddressText
// writes; empty for any other entry.
std::string IpAddressText(const CERT_ALT_NAME_ENTRY& entry) {
  if (entry.dwAltNameChoice != CERT_ALT_NAME_IP_ADDRESS) return {};
  return platform::AddressText(std::span<const std::uint8_t>(
      entry.IPAddress.pbData, entry.IPAddress.cbData));
}

// hostAddress (an IPv4 or IPv6 address, also in brackets or inet_aton's
// short forms) in its one canonical text; empty when it is no address.
// Text written as an address never goes to a resolver.
std::string CanonicalAddress(const char* hostAddress) {
  const platform::ResolvedHost literal =
      platform::ResolveHost(hostAddress, 0, platform::DeadlineIn(0));
  if (literal.outcome != platform::Resolution::kResolved ||
      literal.addresses.empty()) {
    return {};
  }
  return literal.addresses.front().Text();
}

}  // namespace

bool NamesIpAddress(PCCERT_CONTEXT certificate,
                    const char* hostAddress) noexcept {
  if (certificate == nullptr || hostAddress == nullptr) return false;
  try {
    const std::string wanted = CanonicalAddress(hostAddress);
    if (wanted.empty()) return false;
    const CERT_EXTENSION* extension =
        FindExtension(certificate, szOID_SUBJECT_ALT_NAME2);
    if (extension == nullptr) return false;
    const LocalMemory decoded = Decode(*extension, X509_ALTERNATE_NAME);
    if (!decoded) return false;
    const auto* names = static_cast<const CERT_ALT_NAME_INFO*>(decoded.get());
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
      if (IpAddressText(names->rgAltEntry[i]) == wanted) return true;
    }
  } catch (...) {
    // No memory for the texts: the name is not shown to match.
  }
  return false;
}

}  // namespace qorcat::transport
