// Records sealed with AES-256-GCM through OpenSSL's EVP interface, under a
// key kept in a file of its own.
#include "platform/record_seal.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/file_io.h"
#include "platform/flush_fault.h"
#include "platform/posix/file_descriptor.h"

namespace qorcat::platform {
namespace {

constexpr std::size_t kKeySize = 32;    // AES-256
constexpr std::size_t kNonceSize = 12;  // the GCM standard nonce
constexpr std::size_t kTagSize = 16;

using Key = std::array<unsigned char, kKeySize>;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const {
    EVP_CIPHER_CTX_free(context);
  }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A directory in which another user could replace the key: writable by
// group or others, unless sticky (where only a file's owner may rename or
// remove it).
bool DirectoryOthersCanChange(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return true;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
         (status.st_mode & S_ISVTX) == 0;
}

KeyDistrust DistrustOf(const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return KeyDistrust::kNotAPlainFile;
  if (status.st_uid != ::geteuid()) return KeyDistrust::kOtherOwner;
  if ((status.st_mode & 077) != 0) return KeyDistrust::kOthersMayRead;
  return KeyDistrust::kNone;
}

// The key file's key: exactly kKeySize bytes of a file DistrustOfKeyFile
// trusts; else nothing. Opened without waiting (a pipe in its place cannot
// hold the call) and without following a symbolic link.
std::optional<Key> ReadKey(const std::string& path) {
  if (DirectoryOthersCanChange(DirectoryOf(path))) return std::nullopt;
  const FileDescriptor fd(::open(
      path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 ||
      DistrustOf(status) != KeyDistrust::kNone ||
      status.st_size != static_cast<off_t>(kKeySize)) {
    return std::nullopt;
  }
  Key key{};
  ssize_t got = -1;
  do {
    got = ::read(fd.get(), key.data(), key.size());
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(kKeySize)) return std::nullopt;
  return key;
}

// The directory's entries flushed to the disk: a key linked into it must
// be there after a power cut before any record is sealed under it.
bool FlushDirectory(const std::string& directory) {
  const FileDescriptor fd(
      ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || FlushFaultInjected()) return false;
  return ::fsync(fd.get()) == 0 || errno == EINVAL;
}

bool WriteKeyFile(const std::string& path, const Key& key) {
  const FileDescriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  return ::write(fd.get(), key.data(), key.size()) ==
             static_cast<ssize_t>(key.size()) &&
         ::fsync(fd.get()) == 0;
}

// The key, made on first use: written whole to a file of its own and
// then linked under the key's name, so that a process reading the key
// never sees half of one and two processes making one at once agree on
// the one that was linked first.
std::optional<Key> KeyCreatedOnFirstUse(const std::string& path) {
  // A key file that exists is never replaced, even when it does not read
  // as a key: the records sealed under it would be lost for good.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
    return ReadKey(path);
  }
  if (!EnsureParentDirectory(path)) return std::nullopt;
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    return std::nullopt;
  }
  const std::string temporary =
      path + ".new." + std::to_string(static_cast<long>(::getpid()));
  ::unlink(temporary.c_str());
  const bool written = WriteKeyFile(temporary, fresh);
  const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (!written) return std::nullopt;
  if (linked) {
    if (!FlushDirectory(DirectoryOf(path))) return std::nullopt;
    return fresh;
  }
  return ReadKey(path);  // another process linked its key first
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool AddHeader(EVP_CIPHER_CTX* context, std::string_view header) {
  int unused = 0;
  return header.empty() ||
         EVP_CipherUpdate(context, nullptr, &unused, Bytes(header),
                          static_cast<int>(header.size())) == 1;
}

std::optional<std::string> Encrypt(const Key& key, std::string_view plain,
                                   std::string_view header) {
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  if (RAND_bytes(out, static_cast<int>(kNonceSize)) != 1) return std::nullopt;
  const CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int last = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                         out) != 1 ||
      !AddHeader(context.get(), header) ||
      EVP_EncryptUpdate(context.get(), out + kNonceSize, &length, Bytes(plain),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + kNonceSize + length, &last) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                          static_cast<int>(kTagSize),
                          out + kNonceSize + plain.size()) != 1) {
    return std::nullopt;
  }
  return sealed;
}

std::optional<std::string> Decrypt(const Key& key, std::string_view sealed,
                                   std::string_view header) {
  if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
  const std::string_view nonce = sealed.substr(0, kNonceSize);
  const std::string_view cipher =
      sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
  std::array<unsigned char, kTagSize> tag{};
  std::copy_n(Bytes(sealed.substr(sealed.size() - kTagSize)), kTagSize,
              tag.begin());
  std::string plain(cipher.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  const CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int last = 0;
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(),
                         Bytes(nonce)) != 1 ||
      !AddHeader(context.get(), header) ||
      EVP_DecryptUpdate(context.get(), out, &length, Bytes(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                          static_cast<int>(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &last) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace

KeyDistrust DistrustOfKeyFile(const std::string& keyPath) {
  struct stat status {};
  if (::lstat(keyPath.c_str(), &status) != 0) return KeyDistrust::kNone;
  if (DirectoryOthersCanChange(DirectoryOf(keyPath))) {
    return KeyDistrust::kDirectoryOthersMayChange;
  }
  return DistrustOf(status);
}

RecordSeal::RecordSeal(std::string keyPath) : keyPath_(std::move(keyPath)) {}

std::optional<std::string> RecordSeal::Seal(std::string_view plain,
                                            std::string_view header) const {
  const auto key = KeyCreatedOnFirstUse(keyPath_);
  if (!key) return std::nullopt;
  return Encrypt(*key, plain, header);
}

std::optional<std::string> RecordSeal::Open(std::string_view sealed,
                                            std::string_view header) const {
  const auto key = ReadKey(keyPath_);
  if (!key) return std::nullopt;
  return Decrypt(*key, sealed, header);
}

}  // namespace qorcat::platform
