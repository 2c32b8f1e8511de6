// Sealing of small records kept on disk that hold card data: what a sealed
// record carries is unreadable without a key kept apart from it, and any
// change to the record or to the header it was sealed with is detected.
//
// POSIX: AES-256-GCM through OpenSSL, a fresh random nonce per record, the
// header as authenticated data; the key is a file of its own, created on
// first use with owner-only permissions. Windows: DPAPI at machine scope
// with the header as its entropy, so no key file exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorcat::platform {

// Why a key file that exists is not trusted, so a notice can say so.
// POSIX only; Windows keeps no key file and never distrusts one.
enum class KeyDistrust {
  kNone,                      // trusted, or no key file yet
  kNotAPlainFile,             // a link, pipe, device or directory
  kOtherOwner,                // owned by another user
  kOthersMayRead,             // readable or writable by group or others
  kDirectoryOthersMayChange,  // its directory writable by others, not sticky
};
KeyDistrust DistrustOfKeyFile(const std::string& keyPath);

class RecordSeal {
 public:
  // keyPath names the key file where the key is a file (POSIX); Windows
  // keeps its key itself and ignores it.
  explicit RecordSeal(std::string keyPath);

  // The sealed form of plain, bound to header; nothing when it cannot be
  // sealed (for instance, the key file cannot be created).
  std::optional<std::string> Seal(std::string_view plain,
                                  std::string_view header) const;

  // The plain bytes, or nothing when the key is missing or the sealed bytes
  // or the header differ from what was sealed. Never creates a key.
  std::optional<std::string> Open(std::string_view sealed,
                                  std::string_view header) const;

 private:
  std::string keyPath_;
};

}  // namespace qorcat::platform
