/*
 * Keeps credentials in one map keyed by session key, with every access under one mutex; a lookup
 * hands out a further owner of the stored pointer or null, keeping replaces any earlier entry, and
 * forgetting drops only the map's own share.
 */
#include "transport/schannel/kept_credentials.h"

#include <map>
#include <mutex>
#include <utility>

namespace qorcat::transport {
namespace {

struct Kept {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<CredentialsHandle>> byKey;
};

Kept& TheKept() {
  // Built on first use; a function-local static is initialised once even under concurrent calls.
  static Kept kept;
  return kept;
}

}  // namespace

std::shared_ptr<CredentialsHandle> KeptCredentials(const std::string& key) {
  Kept& kept = TheKept();
  const std::lock_guard lock(kept.mutex);
  const auto found = kept.byKey.find(key);
  return found == kept.byKey.end() ? nullptr : found->second;
}

void KeepCredentials(const std::string& key,
                     std::shared_ptr<CredentialsHandle> credentials) {
  Kept& kept = TheKept();
  const std::lock_guard lock(kept.mutex);
  kept.byKey[key] = std::move(credentials);
}

void ForgetCredentials(const std::string& key) {
  Kept& kept = TheKept();
  const std::lock_guard lock(kept.mutex);
  kept.byKey.erase(key);
}

}  // namespace qorcat::transport
