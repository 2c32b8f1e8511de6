// The judgement of a host's certificate when a CA file is set: the system's
// chain engine builds the chain from the host's certificate and the
// certificates the host sent up to one of the CA file's, the SSL chain
// policy for a server judges it (and the name, for a DNS name), and the
// address (for an address) and, from a TLS 1.2
// minimum up, the strength of keys and signatures are checked on the chain
// the engine built. Made after every completed handshake.
#pragma once

#include "transport/schannel/chain_engine.h"
#include "transport/schannel/handles.h"
#include "transport/tls_version.h"

namespace qorcat::transport {

enum class ChainVerdict {
  kTrusted,
  kExpired,
  kNotYetValid,
  kUnknownIssuer,  // no chain to a CA file certificate, or a broken one
  kName,           // the address is not in the subjectAltName
  kUsage,          // not for server authentication
  kWeakKey,
  kWeakSignature,
  kPin,  // the host's key matches no pin
};

// Why a chain was refused, in a few words ("trusted" when it was not).
const char* ChainVerdictText(ChainVerdict verdict) noexcept;

// Judges the host's certificate; the certificates the host sent are those
// of its context's store (hCertStore). expectedName is the name the
// certificate must carry: an address (IsAddressLiteral) is looked for among
// the subjectAltName's addresses, a DNS name is matched by the SSL policy.
ChainVerdict JudgeHostCertificate(PCCERT_CONTEXT host, const char* expectedName,
                                  const CaChainEngine& engine,
                                  TlsVersion minimum) noexcept;

}  // namespace qorcat::transport
