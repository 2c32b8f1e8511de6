// A shared library loaded at run time, held for the object's lifetime and
// released when it ends.
#pragma once

namespace qorcat::platform {

class DynamicLibrary {
 public:
  // Loads fileName through the platform loader's normal search; pass a bare
  // file name, since a name holding a directory separator is taken as a
  // path. Check IsLoaded afterwards.
  //   POSIX (dlopen): LD_LIBRARY_PATH, then the system's library
  //     directories; all of the library's references are bound at once,
  //     and its symbols stay out of the global scope.
  //   Win32 (LoadLibraryA): the standard DLL search order, which starts
  //     with the directory of the program that loaded this library.
  explicit DynamicLibrary(const char* fileName) noexcept;
  // Releases the library (dlclose or FreeLibrary: it is unloaded unless
  // someone else holds it).
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool IsLoaded() const noexcept { return handle_ != nullptr; }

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
