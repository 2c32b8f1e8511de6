// The private profile through the Windows profile functions, on the
// module's own initialisation file.
#include "platform/private_profile.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "platform/flush_fault.h"

namespace qorcat::platform {
namespace {

// The longest value the profile holds for the library.
constexpr DWORD kValueBufferSize = 256;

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

// A mutex name for the profile: the same for every process that uses the
// same path, and free of the backslashes a name may not hold.
std::wstring LockName(const std::string& path) {
  std::uint32_t hash = 2166136261u;  // FNV-1a over the path's bytes
  for (const char c : path) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return L"Local\\QorCatSSL.Profile." + std::to_wstring(hash);
}

// Where the profile functions keep the file: a name without a directory
// is in the Windows directory.
std::string ProfileFilePath(const std::string& path) {
  if (path.find_first_of("\\/:") != std::string::npos) return path;
  std::array<char, MAX_PATH + 1> directory{};
  const UINT length = ::GetWindowsDirectoryA(directory.data(), MAX_PATH);
  if (length == 0 || length > MAX_PATH) return path;
  return std::string(directory.data(), length) + "\\" + path;
}

// Asks Windows to write the file's cached bytes to the disk.
bool FlushFileToDisk(const std::string& path) {
  if (FlushFaultInjected()) return false;
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  return flushed;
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

std::string ProfileDirectory(const std::string& profilePath) {
  const std::string file = ProfileFilePath(profilePath);
  const auto separator = file.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  return file.substr(0, separator);
}

PrivateProfile::PrivateProfile(std::string path) : path_(std::move(path)) {}

std::string PrivateProfile::ReadString(std::string_view section,
                                       std::string_view key) const {
  const std::string sectionText(section);
  const std::string keyText(key);
  std::array<char, kValueBufferSize> value{};
  const DWORD length = ::GetPrivateProfileStringA(
      sectionText.c_str(), keyText.c_str(), "", value.data(),
      static_cast<DWORD>(value.size()), path_.c_str());
  return std::string(value.data(), length < value.size() ? length : 0);
}

bool PrivateProfile::WriteString(std::string_view section, std::string_view key,
                                 std::string_view value) const {
  const std::string sectionText(section);
  const std::string keyText(key);
  const std::string valueText(value);
  // The profile functions do not make a missing directory: made here, as
  // the POSIX build makes it (only when missing: an existing directory such
  // as the Windows directory may refuse CreateDirectory).
  const std::string directory = ProfileDirectory(path_);
  if (::GetFileAttributesA(directory.c_str()) == INVALID_FILE_ATTRIBUTES &&
      !EnsureParentDirectory(ProfileFilePath(path_))) {
    return false;
  }
  return ::WritePrivateProfileStringA(sectionText.c_str(), keyText.c_str(),
                                      valueText.c_str(), path_.c_str()) != 0;
}

// The value Flush() writes through the profile functions before asking
// Windows to put the file's cached bytes on the disk.
struct ProfileUpdate::PendingWrite {
  PrivateProfile profile;
  std::string section;
  std::string key;
  std::string value;
};

ProfileUpdate::ProfileUpdate(
    const PrivateProfile& profile, std::string_view section,
    std::string_view key,
    const std::function<std::string(std::string_view stored)>& decide)
    : lock_(profile) {
  std::string value = decide(profile.ReadString(section, key));
  pending_ = std::make_unique<PendingWrite>(PendingWrite{
      profile, std::string(section), std::string(key), std::move(value)});
}

ProfileUpdate::~ProfileUpdate() = default;

bool ProfileUpdate::Flush() {
  if (pending_ == nullptr) return false;
  // Taken, so that a second Flush() finds nothing to write.
  const std::unique_ptr<PendingWrite> pending = std::move(pending_);
  return pending->profile.WriteString(pending->section, pending->key,
                                      pending->value) &&
         FlushFileToDisk(ProfileFilePath(pending->profile.Path()));
}

ProfileLock::ProfileLock(const PrivateProfile& profile)
    : threadLock_(ProfileMutex()) {
  const HANDLE mutex =
      ::CreateMutexW(nullptr, FALSE, LockName(profile.Path()).c_str());
  if (mutex == nullptr) return;
  // An abandoned mutex (its last owner ended while holding it) is owned
  // all the same; the profile write it guarded is atomic on its own.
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
