// A shared library loaded at run time, held for the object's lifetime and
// released when it ends.
#pragma once

namespace qorcat::platform {

class DynamicLibrary {
 public:
  // Loads fileName through the loader's normal search (LD_LIBRARY_PATH,
  // then the system's library directories); pass a bare file name, since a
  // name holding a slash is taken as a path. All of the library's
  // references are bound at once, and its symbols stay out of the global
  // scope. Check IsLoaded afterwards.
  explicit DynamicLibrary(const char* fileName) noexcept;
  // Releases the library (it is unloaded unless someone else holds it).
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
