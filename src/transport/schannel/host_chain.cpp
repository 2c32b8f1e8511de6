#include "transport/schannel/host_chain.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "transport/schannel/address_name.h"
#include "transport/schannel/chain_strength.h"
#include "transport/server_name.h"

// Windows' value of the policy flag, which mingw-w64's headers lack.
#ifndef CERT_CHAIN_POLICY_IGNORE_WEAK_SIGNATURE_FLAG
#define CERT_CHAIN_POLICY_IGNORE_WEAK_SIGNATURE_FLAG 0x08000000
#endif

namespace qorcat::transport {
namespace {

struct ChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const noexcept {
    CertFreeCertificateChain(chain);
  }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// Nothing is fetched while the chain is built: no issuer, no revocation
// list, no root update.
constexpr DWORD kChainFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL |
                              CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE |
                              CERT_CHAIN_DISABLE_AIA;

// Chain errors that mean the issuers do not lead to a CA file certificate
// as they must.
constexpr DWORD kIssuerErrors =
    CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
    CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_INVALID_BASIC_CONSTRAINTS |
    CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_NAME_CONSTRAINTS |
    CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_INVALID_POLICY_CONSTRAINTS;

Chain BuildChain(PCCERT_CONTEXT host, const CaChainEngine& engine) {
  char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuthentication};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(engine.engine(), host, nullptr, host->hCertStore,
                               &para, kChainFlags, nullptr, &chain)) {
    return nullptr;
  }
  return Chain(chain);
}

// What the engine and the policy may call a weak signature (MD5 or SHA-1)
// is accepted below TLS 1.2, as from hosts of that era.
DWORD WeakSignatureIgnored(TlsVersion minimum) {
  return AcceptsLegacyHosts(minimum)
             ? CERT_CHAIN_POLICY_IGNORE_WEAK_SIGNATURE_FLAG
             : 0;
}

// Room for a DNS name (at most 253 characters), zero included.
constexpr std::size_t kServerNameSize = 256;

// The SSL policy for a server: 0 when the chain passes, otherwise the
// policy's error (CERT_E_CN_NO_MATCH for a name it does not carry).
// serverName is the DNS name to match, or null to match none: an address
// is checked against the subjectAltName separately, since the policy
// matches names (and the common name) rather than addresses.
DWORD SslPolicyError(PCCERT_CHAIN_CONTEXT chain, TlsVersion minimum,
                     const char* serverName) {
  std::array<wchar_t, kServerNameSize> wideName{};
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  if (serverName != nullptr) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, serverName, -1,
                            wideName.data(),
                            static_cast<int>(wideName.size())) == 0) {
      return static_cast<DWORD>(CERT_E_CN_NO_MATCH);
    }
    ssl.pwszServerName = wideName.data();
  }
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  para.dwFlags = WeakSignatureIgnored(minimum);
  para.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para,
                                        &status)) {
    return static_cast<DWORD>(CERT_E_CHAINING);
  }
  return status.dwError;
}

std::span<const PCERT_CHAIN_ELEMENT> Elements(const CERT_SIMPLE_CHAIN& chain) {
  return {chain.rgpElement, chain.cElement};
}

// Expired or not yet valid, for the certificate of the chain that is not
// within its validity.
ChainVerdict TimeVerdict(const CERT_SIMPLE_CHAIN& chain) {
  for (const PCERT_CHAIN_ELEMENT element : Elements(chain)) {
    const LONG outside =
        CertVerifyTimeValidity(nullptr, element->pCertContext->pCertInfo);
    if (outside < 0) return ChainVerdict::kNotYetValid;
    if (outside > 0) return ChainVerdict::kExpired;
  }
  return ChainVerdict::kExpired;
}

// The engine's roots are the CA file's certificates; the chain must also
// end at one of them, the very same certificate.
bool EndsAtCaFileCertificate(const CERT_SIMPLE_CHAIN& chain,
                             const CaChainEngine& engine) {
  if (chain.cElement == 0) return false;
  PCCERT_CONTEXT root = chain.rgpElement[chain.cElement - 1]->pCertContext;
  PCCERT_CONTEXT found = CertFindCertificateInStore(
      engine.roots(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  const Certificate owned(found);
  return found != nullptr;
}

// Strength, on every certificate the engine put in the chain: keys all,
// signatures only below the root, whose own signature vouches for
// nothing. Below TLS 1.2 hosts of that era are accepted as they are.
ChainVerdict CheckStrength(const CERT_SIMPLE_CHAIN& chain, TlsVersion minimum) {
  if (AcceptsLegacyHosts(minimum)) return ChainVerdict::kTrusted;
  const auto elements = Elements(chain);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    PCCERT_CONTEXT certificate = elements[i]->pCertContext;
    if (HasWeakKey(certificate)) return ChainVerdict::kWeakKey;
    const bool root = i + 1 == elements.size();
    if (!root && HasWeakSignature(certificate)) {
      return ChainVerdict::kWeakSignature;
    }
  }
  return ChainVerdict::kTrusted;
}

ChainVerdict JudgeChain(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT host,
                        const char* expectedName, const CaChainEngine& engine,
                        TlsVersion minimum) {
  if (chain->cChain != 1) return ChainVerdict::kUnknownIssuer;
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  DWORD errors = chain->TrustStatus.dwErrorStatus;
  if (AcceptsLegacyHosts(minimum)) errors &= ~CERT_TRUST_HAS_WEAK_SIGNATURE;
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
    return TimeVerdict(simple);
  }
  if ((errors & kIssuerErrors) != 0 ||
      !EndsAtCaFileCertificate(simple, engine)) {
    return ChainVerdict::kUnknownIssuer;
  }
  if ((errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) {
    return ChainVerdict::kUsage;
  }
  if ((errors & CERT_TRUST_HAS_WEAK_SIGNATURE) != 0) {
    return ChainVerdict::kWeakSignature;
  }
  if (errors != CERT_TRUST_NO_ERROR) return ChainVerdict::kUnknownIssuer;
  const bool address = IsAddressLiteral(expectedName);
  const DWORD policyError =
      SslPolicyError(chain, minimum, address ? nullptr : expectedName);
  if (policyError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
    return ChainVerdict::kName;
  }
  if (policyError != 0) return ChainVerdict::kUnknownIssuer;
  if (address && !NamesIpAddress(host, expectedName)) {
    return ChainVerdict::kName;
  }
  return CheckStrength(simple, minimum);
}

}  // namespace

const char* ChainVerdictText(ChainVerdict verdict) noexcept {
  switch (verdict) {
    case ChainVerdict::kTrusted:
      return "trusted";
    case ChainVerdict::kExpired:
      return "expired";
    case ChainVerdict::kNotYetValid:
      return "not yet valid";
    case ChainVerdict::kUnknownIssuer:
      return "unknown issuer";
    case ChainVerdict::kName:
      return "name";
    case ChainVerdict::kUsage:
      return "usage";
    case ChainVerdict::kWeakKey:
      return "weak key";
    case ChainVerdict::kWeakSignature:
      return "weak signature";
    case ChainVerdict::kPin:
      return "pin";
  }
  return "?";
}

ChainVerdict JudgeHostCertificate(PCCERT_CONTEXT host, const char* expectedName,
                                  const CaChainEngine& engine,
                                  TlsVersion minimum) noexcept {
  if (host == nullptr) return ChainVerdict::kUnknownIssuer;
  if (expectedName == nullptr) expectedName = "";  // names no certificate
  const Chain chain = BuildChain(host, engine);
  if (!chain) return ChainVerdict::kUnknownIssuer;
  return JudgeChain(chain.get(), host, expectedName, engine, minimum);
}

}  // namespace qorcat::transport
