#include "platform/dynamic_library.h"

#include <windows.h>

namespace qorcat::platform {

DynamicLibrary::DynamicLibrary(const char* fileName) noexcept
    : handle_(fileName == nullptr ? nullptr : ::LoadLibraryA(fileName)) {}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
}

DynamicLibrary::EntryPoint DynamicLibrary::FindEntryPoint(
    const char* name) const noexcept {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(
      ::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace qorcat::platform
