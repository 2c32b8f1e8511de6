// A shared library loaded at run time, held for the object's lifetime and
// released when it ends.
#pragma once

#include <string>
#include <string_view>

namespace qorcat::platform {

// Whether path names a file without depending on the working directory:
// "/..." on POSIX; "X:\..." (or "X:/...") or "\\server\..." on Windows.
bool IsFullPath(std::string_view path) noexcept;

class DynamicLibrary {
 public:
  // Loads a library. A full path (IsFullPath) is loaded as it is and
  // nothing else. A bare file name is searched for, never in the
  // process's working directory:
  //   POSIX (dlopen): LD_LIBRARY_PATH, then the system's library
  //     directories; all of the library's references are bound at once,
  //     and its symbols stay out of the global scope.
  //   Win32: by full path, in the folder of the program, the folder of
  //     this library, the folder the program named with SetDllDirectory
  //     (when it did), the system folder, then each absolute folder of
  //     PATH, in that order; the process's DLL search settings are never
  //     changed. The library's own imports are found beside it and in the
  //     system's folders.
  // Check IsLoaded afterwards.
  explicit DynamicLibrary(const char* fileName) noexcept;
  // Releases the library (dlclose or FreeLibrary: it is unloaded unless
  // someone else holds it).
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool IsLoaded() const noexcept { return handle_ != nullptr; }

  // The file that was loaded, as the loader names it; empty when nothing
  // is loaded or the name cannot be told.
  std::string LoadedFile() const;

  // The function the library exports under exactly `name`, as a pointer to
  // Function; null when there is none or nothing is loaded.
  template <typename Function>
  Function* Find(const char* name) const noexcept {
    return reinterpret_cast<Function*>(FindEntryPoint(name));
  }

 private:
  using EntryPoint = void (*)();
  EntryPoint FindEntryPoint(const char* name) const noexcept;

  void* handle_ = nullptr;
};

}  // namespace qorcat::platform
