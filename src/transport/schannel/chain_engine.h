// The system's certificate chain engine restricted to a CA file: the
// file's certificates are its only trust anchors, and it fetches nothing
// from the network. One engine is made for each CA file and kept while the
// library is loaded.
#pragma once

#include <memory>
#include <string>

#include "transport/schannel/handles.h"

namespace qorcat::transport {

class CaChainEngine {
 public:
  // Takes the CA file's certificates; engine is the chain engine whose
  // exclusive roots they are.
  CaChainEngine(CertificateStore roots, HCERTCHAINENGINE engine) noexcept
      : roots_(std::move(roots)), engine_(engine) {}
  ~CaChainEngine();
  CaChainEngine(const CaChainEngine&) = delete;
  CaChainEngine& operator=(const CaChainEngine&) = delete;

  HCERTCHAINENGINE engine() const noexcept { return engine_; }
  // The CA file's certificates, the only trust anchors of the engine.
  HCERTSTORE roots() const noexcept { return roots_.get(); }

 private:
  CertificateStore roots_;
  HCERTCHAINENGINE engine_;
};

// The engine for the CA file at path, made on first use and shared by
// every later session (from any thread); null when the file cannot be
// loaded (see LoadCaCertificates) or the engine cannot be made. A file that
// failed is tried again on the next call.
std::shared_ptr<const CaChainEngine> ChainEngineFor(
    const std::string& caFile) noexcept;

}  // namespace qorcat::transport
