#include <windows.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "state_file.h"

namespace qormsr32 {
namespace {

constexpr char kStateFileName[] = "QorMSR32.state";
constexpr char kDefaultStateDirectory[] = "QorCatSSL";
constexpr char kSeparator = '\\';
constexpr char kSeparators[] = "\\/";
// The longest environment value taken (the longest Windows path).
constexpr DWORD kMaxEnvironmentValue = 32767;
// The most one WriteFile call is asked to write.
constexpr std::size_t kMaxWriteSize = 1 << 20;

// The variable from the process's environment block, so that a value the
// host program set at run time counts too. Empty when unset or too long.
std::string Environment(const char* name) {
  std::vector<char> value(kMaxEnvironmentValue + 1);
  const DWORD length = ::GetEnvironmentVariableA(
      name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 || length >= value.size()) return std::string();
  return std::string(value.data(), length);
}

std::string DirectoryOf(const std::string& path) {
  const auto separator = path.find_last_of(kSeparators);
  if (separator == std::string::npos) return ".";
  // The root keeps its separator: "\" or "C:\".
  if (separator == 0 || (separator == 2 && path[1] == ':')) {
    return path.substr(0, separator + 1);
  }
  return path.substr(0, separator);
}

// directory, a separator and name. Appended piece by piece: GCC 12 at -O3
// reports a false -Wrestrict for a chain of std::string + char + literal.
std::string JoinPath(std::string directory, std::string_view name) {
  directory.push_back(kSeparator);
  directory.append(name);
  return directory;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates every missing directory of the path, from the top down. Parts
// that cannot be created (a drive, a server's name) are passed over: only
// whether the whole path ends up a directory counts.
bool CreateDirectories(const std::string& directory) {
  for (std::size_t at = directory.find_first_of(kSeparators, 1);;
       at = directory.find_first_of(kSeparators, at + 1)) {
    const std::string prefix = directory.substr(0, at);
    if (!IsDirectory(prefix)) ::CreateDirectoryA(prefix.c_str(), nullptr);
    if (at == std::string::npos) return IsDirectory(directory);
  }
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto wanted =
        static_cast<DWORD>(std::min(bytes.size(), kMaxWriteSize));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), wanted, &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::string StatePath() {
  if (std::string path = Environment("QORMSR32_STATE"); !path.empty()) {
    return path;
  }
  if (const std::string profile = Environment("QORCATSSL_PROFILE");
      !profile.empty()) {
    return JoinPath(DirectoryOf(profile), kStateFileName);
  }
  std::string base = Environment("LOCALAPPDATA");
  if (base.empty()) base.push_back('.');  // assigning "." warns the same way
  return JoinPath(JoinPath(std::move(base), kDefaultStateDirectory),
                  kStateFileName);
}

std::optional<std::string> ReadStateFile(const std::string& path) {
  FileHandle file(
      ::CreateFileA(path.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    if (IsMissing(::GetLastError())) return std::string();
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > kMaxStateSize) {
    return std::nullopt;
  }
  std::string content;
  std::array<char, 4096> chunk{};
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()),
                    &got, nullptr)) {
      return std::nullopt;
    }
    if (got == 0) return content;
    if (content.size() + got > kMaxStateSize) return std::nullopt;
    content.append(chunk.data(), got);
  }
}

bool ReplaceStateFile(const std::string& path, std::string_view content) {
  if (!CreateDirectories(DirectoryOf(path))) return false;
  const std::string temporary =
      path + ".tmp." + std::to_string(::GetCurrentProcessId());
  FileHandle file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const bool written = WriteAll(file.get(), content) &&
                       ::FlushFileBuffers(file.get()) && file.Close();
  // Write-through: the call returns once the move is on disk.
  if (!written ||
      !::MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (file.valid()) file.Close();
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace qormsr32
