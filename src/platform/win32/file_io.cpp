#include "platform/file_io.h"

#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "platform/flush_fault.h"

namespace qorcat::platform {
namespace {

// The largest read or write one call is given.
constexpr DWORD kChunkSize = 64 * 1024;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Shared for deletion too: a reader must not keep another thread or
// process from moving a new file over this one.
FileHandle OpenForReading(const std::string& path) {
  return FileHandle(
      ::CreateFileA(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Appends up to maxBytes more of the file; false when a read fails.
bool ReadUpTo(HANDLE file, std::size_t maxBytes, std::string& content) {
  char chunk[4096];
  while (maxBytes > 0) {
    const DWORD want =
        static_cast<DWORD>(maxBytes < sizeof chunk ? maxBytes : sizeof chunk);
    DWORD got = 0;
    if (!::ReadFile(file, chunk, want, &got, nullptr)) return false;
    if (got == 0) return true;
    content.append(chunk, got);
    maxBytes -= got;
  }
  return true;
}

// Security attributes whose access list lets the process's user, and
// nobody else, open the file; null attributes (the directory's) when they
// cannot be made, or when the owner-only form is not asked for.
class FileSecurity {
 public:
  explicit FileSecurity(FileReaders readers) {
    if (readers != FileReaders::kOwnerOnly) return;
    const std::string descriptor = "D:P(A;;FA;;;" + UserSid() + ")";
    if (descriptor.size() < 16 ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorA(
            descriptor.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      descriptor_ = nullptr;
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;
  ~FileSecurity() {
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }

  // False when owner-only was asked for but could not be made.
  bool Usable(FileReaders readers) const {
    return readers != FileReaders::kOwnerOnly || descriptor_ != nullptr;
  }
  SECURITY_ATTRIBUTES* attributes() {
    return descriptor_ == nullptr ? nullptr : &attributes_;
  }

 private:
  // The process's user as an SID string ("S-1-5-21-..."); empty when it
  // cannot be read.
  static std::string UserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return {};
    }
    // TOKEN_USER and the SID it points to, which follows it.
    alignas(TOKEN_USER) std::array<BYTE, 256> buffer{};
    DWORD size = 0;
    const bool read =
        ::GetTokenInformation(token, TokenUser, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &size) != 0;
    ::CloseHandle(token);
    if (!read) return {};
    char* text = nullptr;
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    if (!::ConvertSidToStringSidA(user->User.Sid, &text)) return {};
    std::string sid(text);
    ::LocalFree(text);
    return sid;
  }

  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(
        bytes.size() < kChunkSize ? bytes.size() : kChunkSize);
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), want, &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool FlushToDisk(HANDLE file) {
  if (FlushFaultInjected()) return false;
  return ::FlushFileBuffers(file) != 0;
}

// Moves the temporary file over path in one step, written through to the
// disk before it returns. A program that has path open without sharing it
// for deletion (a virus scanner, an indexer, the POS program reading its
// settings) makes the move fail for a moment: it is tried again for a
// bounded time.
bool ReplaceWith(const std::string& temporary, const std::string& path) {
  constexpr int kAttempts = 50;
  constexpr DWORD kPauseMs = 10;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExA(temporary.c_str(), path.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (attempt == kAttempts ||
        (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
      return false;
    }
    ::Sleep(kPauseMs);
  }
}

// A temporary file this old belongs to no write under way: its writer died
// (a crash, a power cut) between creating and renaming it. In 100 ns units.
constexpr ULONGLONG kStaleTemporaryAge = 60ULL * 10'000'000ULL;

ULONGLONG AsNumber(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

// Removes the temporary files WriteFileAtomically left beside path that
// are older than minAge (in 100 ns units; 0: whatever their age).
void RemoveTemporariesOf(const std::string& path, ULONGLONG minAge) {
  std::size_t nameStart = path.size();
  while (nameStart > 0 && !IsSeparator(path[nameStart - 1])) --nameStart;
  const std::string directory = path.substr(0, nameStart);
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA((path + ".tmp.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  std::vector<std::string> leftovers;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (minAge == 0 ||
         AsNumber(now) > AsNumber(found.ftLastWriteTime) + minAge)) {
      leftovers.push_back(directory + found.cFileName);
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  for (const std::string& leftover : leftovers) ::DeleteFileA(leftover.c_str());
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // One byte more than the limit tells a file that is too large.
  auto content = ReadFilePrefix(path, kLargestWholeFile + 1);
  if (!content || content->size() > kLargestWholeFile) return std::nullopt;
  return content;
}

std::optional<std::string> ReadFilePrefix(const std::string& path,
                                          std::size_t maxBytes) {
  FileHandle file = OpenForReading(path);
  // Only a file on disk: a pipe, console or device could block or never
  // end.
  std::string content;
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !ReadUpTo(file.get(), maxBytes, content)) {
    return std::nullopt;
  }
  return content;
}

bool FileExists(const std::string& path) {
  if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool EnsureParentDirectory(const std::string& path) {
  std::size_t last = path.size();
  while (last > 0 && !IsSeparator(path[last - 1])) --last;
  for (std::size_t i = 1; i < last; ++i) {
    if (!IsSeparator(path[i]) || path[i - 1] == ':') continue;
    const std::string prefix = path.substr(0, i);
    if (!::CreateDirectoryA(prefix.c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view content,
                         FileReaders readers) {
  // Younger ones may belong to another process's write under way.
  RemoveTemporariesOf(path, kStaleTemporaryAge);
  FileSecurity security(readers);
  if (!security.Usable(readers)) return false;
  static std::atomic<unsigned> writeCount{0};
  const std::string temporary = path + ".tmp." +
                                std::to_string(::GetCurrentProcessId()) + "." +
                                std::to_string(writeCount.fetch_add(1));
  FileHandle file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0,
                                security.attributes(), CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const bool written =
      WriteAll(file.get(), content) && FlushToDisk(file.get()) && file.Close();
  if (!written || !ReplaceWith(temporary, path)) {
    file.Close();
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveLeftoverTemporaries(const std::string& path) {
  RemoveTemporariesOf(path, 0);
}

}  // namespace qorcat::platform
