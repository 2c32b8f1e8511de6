/*
 * Loads a shared library with dlopen for the object's lifetime, resolving every symbol at load and
 * keeping them local, and looks up entry points by name.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

namespace qorcat::platform {

bool IsFullPath(std::string_view path) noexcept {
  return !path.empty() && path.front() == '/';
}

// A null name is kept as no library rather than passed to dlopen, which would return the main
// program.
DynamicLibrary::DynamicLibrary(const char* fileName) noexcept
    : handle_(fileName == nullptr ? nullptr
                                  : ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::string DynamicLibrary::LoadedFile() const {
  link_map* map = nullptr;
  if (handle_ == nullptr || ::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 ||
      map == nullptr || map->l_name == nullptr) {
    return {};
  }
  return map->l_name;
}

DynamicLibrary::EntryPoint DynamicLibrary::FindEntryPoint(
    const char* name) const noexcept {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(::dlsym(handle_, name));
}

}  // namespace qorcat::platform
