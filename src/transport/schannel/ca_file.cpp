#include "transport/schannel/ca_file.h"

#include <optional>
#include <string_view>
#include <vector>

namespace qorcat::transport {
namespace {

constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndCertificate = "-----END CERTIFICATE-----";

struct FileClose {
  void operator()(HANDLE file) const noexcept { CloseHandle(file); }
};
using FileHandle = std::unique_ptr<void, FileClose>;

FileHandle OpenRegularFile(const std::string& path) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  FileHandle owned(file);
  // A pipe or a device could block the caller or never end.
  if (GetFileType(file) != FILE_TYPE_DISK) return nullptr;
  return owned;
}

// The whole file, or nothing when it cannot be read or is larger than
// kMaxCaFileSize (one byte more is asked for to tell).
std::optional<std::string> ReadBoundedFile(const std::string& path) {
  FileHandle file = OpenRegularFile(path);
  if (!file) return std::nullopt;
  std::string content(kMaxCaFileSize + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), content.data() + filled,
                  static_cast<DWORD>(content.size() - filled), &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) break;
    filled += got;
  }
  if (filled > kMaxCaFileSize) return std::nullopt;
  content.resize(filled);
  return content;
}

// Decodes one "BEGIN CERTIFICATE" block (markers included) and adds the
// certificate to the store.
bool AddPemCertificate(HCERTSTORE store, std::string_view block) {
  DWORD derSize = 0;
  const DWORD blockSize = static_cast<DWORD>(block.size());
  if (!CryptStringToBinaryA(block.data(), blockSize, CRYPT_STRING_BASE64HEADER,
                            nullptr, &derSize, nullptr, nullptr) ||
      derSize == 0 || derSize > block.size()) {
    return false;
  }
  std::vector<BYTE> der(derSize);
  if (!CryptStringToBinaryA(block.data(), blockSize, CRYPT_STRING_BASE64HEADER,
                            der.data(), &derSize, nullptr, nullptr)) {
    return false;
  }
  return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                          derSize, CERT_STORE_ADD_ALWAYS,
                                          nullptr) != FALSE;
}

// Adds every certificate block of the PEM text; false when one does not
// decode, there is none, or there are too many.
bool AddPemCertificates(HCERTSTORE store, std::string_view text) {
  std::size_t added = 0;
  for (std::size_t begin = text.find(kBeginCertificate);
       begin != std::string_view::npos;
       begin = text.find(kBeginCertificate, begin)) {
    const std::size_t end = text.find(kEndCertificate, begin);
    if (end == std::string_view::npos || added == kMaxCaCertificates) {
      return false;
    }
    const std::size_t blockEnd = end + kEndCertificate.size();
    if (!AddPemCertificate(store, text.substr(begin, blockEnd - begin))) {
      return false;
    }
    ++added;
    begin = blockEnd;
  }
  return added > 0;
}

}  // namespace

CertificateStore LoadCaCertificates(const std::string& path) noexcept {
  try {
    const std::optional<std::string> text = ReadBoundedFile(path);
    if (!text) return nullptr;
    CertificateStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0,
                                         CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store || !AddPemCertificates(store.get(), *text)) return nullptr;
    return store;
  } catch (...) {
    return nullptr;  // Out of memory: no trust anchors, so no session.
  }
}

}  // namespace qorcat::transport
