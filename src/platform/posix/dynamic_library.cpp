#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace qorcat::platform {

DynamicLibrary::DynamicLibrary(const char* fileName) noexcept
    : handle_(fileName == nullptr ? nullptr
                                  : ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

DynamicLibrary::EntryPoint DynamicLibrary::FindEntryPoint(
    const char* name) const noexcept {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(::dlsym(handle_, name));
}

}  // namespace qorcat::platform
