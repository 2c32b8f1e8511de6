#include "platform/dynamic_library.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace qorcat::platform {
namespace {

// Longest path the wide file functions take.
constexpr DWORD kPathCharacters = 32768;

std::wstring Widened(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, result.data(), wide);
  return result;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size,
                                          nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string result(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes,
                        nullptr, nullptr);
  return result;
}

bool IsFullWidePath(std::wstring_view path) {
  const bool drive = path.size() > 2 && path[1] == L':' &&
                     (path[2] == L'\\' || path[2] == L'/');
  const bool share = path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
  return drive || share;
}

// The file a module was loaded from; empty when it cannot be told.
std::wstring ModuleFile(HMODULE module) {
  std::vector<wchar_t> path(kPathCharacters);
  const DWORD length =
      ::GetModuleFileNameW(module, path.data(), kPathCharacters);
  if (length == 0 || length >= kPathCharacters) return {};
  return std::wstring(path.data(), length);
}

std::wstring FolderOf(const std::wstring& file) {
  const auto separator = file.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring()
                                         : file.substr(0, separator);
}

// This library's own module: the DLL that holds this function.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring SystemFolder() {
  std::vector<wchar_t> path(kPathCharacters);
  const UINT length = ::GetSystemDirectoryW(path.data(), kPathCharacters);
  if (length == 0 || length >= kPathCharacters) return {};
  return std::wstring(path.data(), length);
}

// The folder the POS program named with SetDllDirectory, when it did: its
// own choice of where its libraries are, which the search keeps.
std::wstring ProgramsDllFolder() {
  std::vector<wchar_t> path(kPathCharacters);
  const DWORD length = ::GetDllDirectoryW(kPathCharacters, path.data());
  if (length == 0 || length >= kPathCharacters) return {};
  std::wstring folder(path.data(), length);
  return IsFullWidePath(folder) ? folder : std::wstring();
}

// The absolute folders of PATH, in order; relative and empty entries
// (which would name the working directory) are left out.
std::vector<std::wstring> PathFolders() {
  std::vector<wchar_t> value(kPathCharacters);
  const DWORD length =
      ::GetEnvironmentVariableW(L"PATH", value.data(), kPathCharacters);
  std::vector<std::wstring> folders;
  if (length == 0 || length >= kPathCharacters) return folders;
  std::wstring_view rest(value.data(), length);
  while (!rest.empty()) {
    const auto end = rest.find(L';');
    std::wstring_view entry = rest.substr(0, end);
    if (entry.size() > 1 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    if (IsFullWidePath(entry)) folders.emplace_back(entry);
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return folders;
}

// The folders a bare name is looked for in, in order.
std::vector<std::wstring> SearchFolders() {
  std::vector<std::wstring> folders = {FolderOf(ModuleFile(nullptr)),
                                       FolderOf(ModuleFile(ThisModule())),
                                       ProgramsDllFolder(), SystemFolder()};
  for (std::wstring& folder : PathFolders()) folders.push_back(folder);
  return folders;
}

bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Loads the file at a full path; its own imports are looked for beside it
// and in the system's folders. Systems without those search flags get the
// altered search path, which also starts beside the file.
HMODULE LoadFullPath(const std::wstring& path) {
  HMODULE module = ::LoadLibraryExW(
      path.c_str(), nullptr,
      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr && ::GetLastError() == ERROR_INVALID_PARAMETER) {
    module =
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

HMODULE LoadByName(const std::wstring& name) {
  for (const std::wstring& folder : SearchFolders()) {
    if (folder.empty()) continue;
    const std::wstring candidate = folder + L'\\' + name;
    if (!IsPlainFile(candidate)) continue;
    if (HMODULE module = LoadFullPath(candidate)) return module;
  }
  return nullptr;
}

HMODULE Load(const char* fileName) noexcept {
  try {
    if (fileName == nullptr) return nullptr;
    const std::wstring name = Widened(fileName);
    if (name.empty()) return nullptr;
    if (IsFullWidePath(name)) return LoadFullPath(name);
    // A relative path with a folder in it would depend on the working
    // directory too.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return nullptr;
    return LoadByName(name);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

bool IsFullPath(std::string_view path) noexcept {
  const bool drive =
      path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.size() > 2 && path[0] == '\\' && path[1] == '\\';
  return drive || share;
}

DynamicLibrary::DynamicLibrary(const char* fileName) noexcept
    : handle_(Load(fileName)) {}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

std::string DynamicLibrary::LoadedFile() const {
  if (handle_ == nullptr) return {};
  return Utf8(ModuleFile(static_cast<HMODULE>(handle_)));
}

DynamicLibrary::EntryPoint DynamicLibrary::FindEntryPoint(
    const char* name) const noexcept {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(
      ::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace qorcat::platform
