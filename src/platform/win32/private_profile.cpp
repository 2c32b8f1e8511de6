// Where the Windows build keeps its private profile, and the lock that
// guards it across processes: a named mutex.
#include "platform/private_profile.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace qorcat::platform {
namespace {

std::mutex& ProfileMutex() {
  static std::mutex mutex;
  return mutex;
}

// The file name of the module this code is linked into, without its
// directory and extension ("QorCatSSL" for QorCatSSL.dll).
std::string ModuleBaseName() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleBaseName), &module);
  std::array<char, MAX_PATH + 1> path{};
  const DWORD length = ::GetModuleFileNameA(module, path.data(), MAX_PATH);
  std::string name(path.data(), length < MAX_PATH ? length : MAX_PATH);
  name = name.substr(name.find_last_of("\\/:") + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A mutex name for the profile: the same for every process that names the
// same file (a bare name or its place in the Windows directory, in capitals
// or not, with either separator), and free of the backslashes a name may
// not hold.
std::wstring LockName(const std::string& path) {
  std::uint32_t hash = 2166136261u;  // FNV-1a over the file's bytes
  for (char c : ProfileFilePath(path)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return L"Local\\QorCatSSL.Profile." + std::to_wstring(hash);
}

}  // namespace

// QORCATSSL_PROFILE when set; else the module's name with ".INI" and no
// directory, which the profile functions place in the Windows directory.
std::string DefaultProfilePath() {
  if (const char* path = std::getenv("QORCATSSL_PROFILE");
      path != nullptr && *path != '\0') {
    return path;
  }
  return ModuleBaseName() + ".INI";
}

// A name without a directory is in the Windows directory, where the
// profile functions put it.
std::string ProfileFilePath(const std::string& profilePath) {
  if (profilePath.find_first_of("\\/:") != std::string::npos) {
    return profilePath;
  }
  std::array<char, MAX_PATH + 1> directory{};
  const UINT length = ::GetWindowsDirectoryA(directory.data(), MAX_PATH);
  if (length == 0 || length > MAX_PATH) return profilePath;
  return std::string(directory.data(), length) + "\\" + profilePath;
}

std::string ProfileDirectory(const std::string& profilePath) {
  const std::string file = ProfileFilePath(profilePath);
  const auto separator = file.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  return file.substr(0, separator);
}

ProfileLock::ProfileLock(const PrivateProfile& profile)
    : threadLock_(ProfileMutex()) {
  const HANDLE mutex =
      ::CreateMutexW(nullptr, FALSE, LockName(profile.Path()).c_str());
  if (mutex == nullptr) return;
  // An abandoned mutex (its last owner ended while holding it) is owned
  // all the same: the profile write it guarded replaces the file in one
  // move, so the profile holds the old text or the new, and a temporary
  // file the owner left is removed by the next write.
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return;
  }
  crossProcessLock_ = reinterpret_cast<std::intptr_t>(mutex);
}

ProfileLock::~ProfileLock() {
  if (crossProcessLock_ == kNoLock) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(crossProcessLock_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace qorcat::platform
