// The pinned CA file of the Schannel TLS session: a PEM file read with a
// bounded size and decoded into an in-memory certificate store.
#pragma once

#include <cstddef>
#include <string>

#include "transport/schannel/handles.h"

namespace qorcat::transport {

// A CA file larger than this is refused rather than read in part.
inline constexpr std::size_t kMaxCaFileSize = 64 * 1024;
// At most this many certificates of a CA file are taken; a file with more
// is refused.
inline constexpr std::size_t kMaxCaCertificates = 16;

// The certificates of the PEM file at path, or null when the file cannot
// be read, is not a regular file, is larger than kMaxCaFileSize, holds no
// certificate, more than kMaxCaCertificates or one that does not decode.
CertificateStore LoadCaCertificates(const std::string& path) noexcept;

}  // namespace qorcat::transport
