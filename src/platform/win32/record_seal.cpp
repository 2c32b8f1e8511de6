// Records sealed with DPAPI at machine scope: Windows keeps the key, so no
// key file exists. The header is the entropy, so a record opens only with
// the header it was sealed with.
#include "platform/record_seal.h"

#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

namespace qorcat::platform {
namespace {

constexpr DWORD kSealFlags =
    CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

DATA_BLOB BlobOf(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

// Takes the bytes out of a blob that DPAPI allocated, and frees it.
std::string TakeBlob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  ::LocalFree(blob.pbData);
  blob.pbData = nullptr;
  return bytes;
}

}  // namespace

KeyDistrust DistrustOfKeyFile(const std::string&) { return KeyDistrust::kNone; }

RecordSeal::RecordSeal(std::string keyPath) : keyPath_(std::move(keyPath)) {}

std::optional<std::string> RecordSeal::Seal(std::string_view plain,
                                            std::string_view header) const {
  DATA_BLOB in = BlobOf(plain);
  DATA_BLOB entropy = BlobOf(header);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"QorCatSSL", &entropy, nullptr, nullptr,
                          kSealFlags, &out)) {
    return std::nullopt;
  }
  return TakeBlob(out);
}

std::optional<std::string> RecordSeal::Open(std::string_view sealed,
                                            std::string_view header) const {
  DATA_BLOB in = BlobOf(sealed);
  DATA_BLOB entropy = BlobOf(header);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  std::string plain = TakeBlob(out);
  return plain;
}

}  // namespace qorcat::platform
