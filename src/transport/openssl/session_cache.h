// The TLS sessions the library may resume, kept in its memory only (never
// on disk) as OpenSSL's encoding of each: one per host and trust settings
// (SessionKey::Text), each for at most the lifetime the host gave it and
// never longer than an hour, and gone with the library.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace qorcat::transport {

// The session kept for the key, as a new object the caller frees; null
// when none is kept or it has expired (it is then dropped).
SSL_SESSION* FindResumableSession(const std::string& key);

// Keeps the session for the key in place of any earlier one; a session
// that cannot be resumed drops the key's.
void KeepResumableSession(const std::string& key, const SSL_SESSION* session);

// Forgets the key's session.
void DropResumableSession(const std::string& key);

}  // namespace qorcat::transport
