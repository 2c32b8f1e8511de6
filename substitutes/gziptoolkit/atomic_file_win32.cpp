#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "atomic_file.h"
#include "directory_path.h"

namespace gztk {
namespace {

// Attempts at a temporary name before giving up (another process may have
// left a file of the same name behind).
constexpr int kNameAttempts = 100;
// The most one WriteFile call is asked to write.
constexpr std::size_t kMaxWriteSize = 1 << 20;

std::string TemporaryName(unsigned count) {
  return ".gztk." + std::to_string(::GetCurrentProcessId()) + "." +
         std::to_string(count) + ".tmp";
}

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// A temporary file this old belongs to no write under way: its writer died
// (a crash, a power cut) between creating and renaming it. In 100 ns units.
constexpr ULONGLONG kStaleTemporaryAge = 60ULL * 10'000'000ULL;

ULONGLONG AsNumber(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

// Removes the stale ".gztk.*.tmp" files of the directory (directory ends
// with its separator).
void RemoveStaleTemporaries(const std::string& directory) {
  WIN32_FIND_DATAA found{};
  const HANDLE search =
      ::FindFirstFileA((directory + ".gztk.*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        AsNumber(now) > AsNumber(found.ftLastWriteTime) + kStaleTemporaryAge) {
      ::DeleteFileA((directory + found.cFileName).c_str());
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(const std::string& directory, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  directory_ = WithTrailingSeparator(directory, kWindowsSeparators);
  targetPath_ = directory_ + name;
  RemoveStaleTemporaries(directory_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryPath_ = directory_ + TemporaryName(counter.fetch_add(1));
    // Not shared while it is written; CREATE_NEW never opens another file.
    const HANDLE handle =
        ::CreateFileA(temporaryPath_.c_str(), GENERIC_WRITE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file_ = reinterpret_cast<std::intptr_t>(handle);
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  temporaryPath_.clear();
  return false;
}

bool AtomicFile::Write(std::span<const std::uint8_t> bytes) {
  if (file_ == kNoFile) return false;
  while (!bytes.empty()) {
    const auto wanted =
        static_cast<DWORD>(std::min(bytes.size(), kMaxWriteSize));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(file_), bytes.data(), wanted, &written,
                     nullptr) ||
        written == 0) {
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (file_ == kNoFile) return false;
  const HANDLE handle = AsHandle(file_);
  file_ = kNoFile;
  const bool flushed = ::FlushFileBuffers(handle) != FALSE;
  const bool closed = ::CloseHandle(handle) != FALSE;
  // Write-through: the call returns once the move is on disk.
  if (!flushed || !closed ||
      !::MoveFileExA(temporaryPath_.c_str(), targetPath_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    return false;
  }
  temporaryPath_.clear();
  return true;
}

void AtomicFile::Discard() {
  if (file_ != kNoFile) {
    ::CloseHandle(AsHandle(file_));
    file_ = kNoFile;
  }
  if (!temporaryPath_.empty()) {
    ::DeleteFileA(temporaryPath_.c_str());
    temporaryPath_.clear();
  }
}

}  // namespace gztk
