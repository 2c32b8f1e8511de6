#include "platform/append_file.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/sleep.h"

namespace qorcat::platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
// the file, whoever else writes to it. A link (reparse point) in the file's
// place is opened as itself, not followed, and then refused.
HANDLE OpenOrCreate(const std::string& path, bool& created) {
  const HANDLE file = ::CreateFileA(
      path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  created =
      file != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
  return file;
}

// A plain file on a disk: no device, pipe or link.
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &information) &&
         (information.dwFileAttributes &
          (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// The whole file's range, exclusively: tried without waiting and again
// every few milliseconds until AppendFile::kLockWait has passed.
bool LockWholeFile(HANDLE file) {
  constexpr int kRetryEveryMs = 5;
  const auto deadline =
      std::chrono::steady_clock::now() + AppendFile::kLockWait;
  for (;;) {
    OVERLAPPED at{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                     0, MAXDWORD, MAXDWORD, &at) != 0) {
      return true;
    }
    if (::GetLastError() != ERROR_LOCK_VIOLATION) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    SleepMilliseconds(kRetryEveryMs);
  }
}

void UnlockWholeFile(HANDLE file) {
  OVERLAPPED at{};
  ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

}  // namespace

AppendFile::AppendFile(const std::string& path) {
  const HANDLE file = OpenOrCreate(path, created_);
  if (file == INVALID_HANDLE_VALUE) {
    directoryMissing_ = ::GetLastError() == ERROR_PATH_NOT_FOUND;
    return;
  }
  if (!IsPlainFile(file) || !LockWholeFile(file)) {
    ::CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

AppendFile::~AppendFile() {
  if (!valid()) return;
  UnlockWholeFile(AsHandle(handle_));
  ::CloseHandle(AsHandle(handle_));
}

std::optional<std::uint64_t> AppendFile::Size() const {
  LARGE_INTEGER size{};
  if (!valid() || !::GetFileSizeEx(AsHandle(handle_), &size)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::string AppendFile::ReadTail(std::size_t bytes) const {
  const std::optional<std::uint64_t> size = Size();
  if (!size) return {};
  const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(*size, bytes));
  std::string tail(count, '\0');
  const std::uint64_t from = *size - count;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(from);
  at.OffsetHigh = static_cast<DWORD>(from >> 32);
  DWORD read = 0;
  if (!::ReadFile(AsHandle(handle_), tail.data(), count, &read, &at) ||
      read != count) {
    return {};
  }
  return tail;
}

bool AppendFile::Append(std::string_view bytes) {
  if (!valid() || bytes.size() > MAXDWORD) return false;
  DWORD written = 0;
  return ::WriteFile(AsHandle(handle_), bytes.data(),
                     static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace qorcat::platform
