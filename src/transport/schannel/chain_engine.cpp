#include "transport/schannel/chain_engine.h"

#include <cstddef>
#include <map>
#include <mutex>

#include "transport/schannel/ca_file.h"

namespace qorcat::transport {
namespace {

// Only the cache is searched for anything a chain would fetch (issuers,
// revocation lists): nothing leaves the machine but the conversation.
constexpr DWORD kEngineFlags = CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;

// The configuration as Windows 7 introduced it, ending with the exclusive
// roots and trusted people: every Windows since then and Wine take this
// size, while the later one the headers declare is refused by Wine.
constexpr DWORD kConfigSize =
    offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) +
    sizeof(HCERTSTORE);

std::shared_ptr<const CaChainEngine> MakeEngine(const std::string& caFile) {
  CertificateStore roots = LoadCaCertificates(caFile);
  if (!roots) return nullptr;
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = kConfigSize;
  config.dwFlags = kEngineFlags;
  config.hExclusiveRoot = roots.get();
  HCERTCHAINENGINE engine = nullptr;
  if (!CertCreateCertificateChainEngine(&config, &engine)) return nullptr;
  try {
    return std::make_shared<const CaChainEngine>(std::move(roots), engine);
  } catch (...) {
    CertFreeCertificateChainEngine(engine);  // Not yet owned by anyone.
    throw;
  }
}

std::mutex& EnginesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Every engine made so far, by CA file path.
std::map<std::string, std::shared_ptr<const CaChainEngine>>& Engines() {
  static std::map<std::string, std::shared_ptr<const CaChainEngine>> engines;
  return engines;
}

}  // namespace

CaChainEngine::~CaChainEngine() { CertFreeCertificateChainEngine(engine_); }

std::shared_ptr<const CaChainEngine> ChainEngineFor(
    const std::string& caFile) noexcept {
  try {
    const std::lock_guard lock(EnginesMutex());
    auto& engines = Engines();
    if (const auto found = engines.find(caFile); found != engines.end()) {
      return found->second;
    }
    auto engine = MakeEngine(caFile);
    if (engine) engines.emplace(caFile, engine);
    return engine;
  } catch (...) {
    return nullptr;  // Out of memory or no lock: no trust anchors.
  }
}

}  // namespace qorcat::transport
