/*
 * Resumable sessions are kept as DER bytes in one process-wide map, keyed by string and guarded by
 * a mutex. Find decodes a fresh SSL_SESSION from the bytes on each call and erases an expired
 * entry. Keep encodes a session and replaces the key's entry. Drop erases it. Each entry's bytes
 * are zeroed when it is replaced or destroyed.
 */
#include "transport/openssl/session_cache.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace qorcat::transport {
namespace {

// No session is resumed after this long, whatever the host allows.
constexpr long kLongestLifetimeSeconds = 3600;

// A session's secrets are wiped from memory when it is forgotten.
struct KeptSession {
  KeptSession() = default;
  KeptSession(const KeptSession&) = delete;
  KeptSession& operator=(const KeptSession&) = delete;
  KeptSession(KeptSession&& other) noexcept = default;
  // Zeroing the held bytes before taking the other's means a replaced session's secrets are
  // cleared before its buffer is released.
  KeptSession& operator=(KeptSession&& other) noexcept {
    Wipe();
    encoded = std::move(other.encoded);
    expires = other.expires;
    return *this;
  }
  ~KeptSession() { Wipe(); }
  // OPENSSL_cleanse zeroes memory in a way the compiler may not remove as a dead store.
  void Wipe() { OPENSSL_cleanse(encoded.data(), encoded.size()); }

  std::vector<std::uint8_t> encoded;
  std::time_t expires = 0;
};

// Calls from several threads of the POS program are serialized by the
// library, but the cache does not rely on it.
struct Cache {
  std::mutex mutex;
  std::map<std::string, KeptSession> sessions;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Start time plus the smaller lifetime: a session started at t with a host timeout of 7200 s
// expires at t+3600, and one with 300 s at t+300.
std::time_t ExpiryOf(const SSL_SESSION* session) {
  const long lifetime =
      std::min<long>(SSL_SESSION_get_timeout(session), kLongestLifetimeSeconds);
  return static_cast<std::time_t>(SSL_SESSION_get_time(session)) + lifetime;
}

}  // namespace

SSL_SESSION* FindResumableSession(const std::string& key) {
  Cache& cache = TheCache();
  const std::lock_guard lock(cache.mutex);
  const auto found = cache.sessions.find(key);
  if (found == cache.sessions.end()) return nullptr;
  // Reaching the expiry second already counts as expired.
  if (std::time(nullptr) >= found->second.expires) {
    cache.sessions.erase(found);
    return nullptr;
  }
  const unsigned char* bytes = found->second.encoded.data();
  // A new object on each call. When decoding fails, null is returned and the entry stays.
  return d2i_SSL_SESSION(nullptr, &bytes,
                         static_cast<long>(found->second.encoded.size()));
}

void KeepResumableSession(const std::string& key, const SSL_SESSION* session) {
  if (session == nullptr || SSL_SESSION_is_resumable(session) != 1) {
    DropResumableSession(key);
    return;
  }
  // The first call with a null output only measures the encoding. The second writes it.
  const int size = i2d_SSL_SESSION(const_cast<SSL_SESSION*>(session), nullptr);
  // When encoding fails, any earlier entry for the key is left as it was.
  if (size <= 0) return;
  KeptSession kept;
  kept.encoded.resize(static_cast<std::size_t>(size));
  unsigned char* out = kept.encoded.data();
  if (i2d_SSL_SESSION(const_cast<SSL_SESSION*>(session), &out) != size) return;
  kept.expires = ExpiryOf(session);
  // Encoding happens outside the lock; the mutex is held only for the map insertion.
  Cache& cache = TheCache();
  const std::lock_guard lock(cache.mutex);
  cache.sessions[key] = std::move(kept);
}

void DropResumableSession(const std::string& key) {
  Cache& cache = TheCache();
  const std::lock_guard lock(cache.mutex);
  cache.sessions.erase(key);
}

}  // namespace qorcat::transport
