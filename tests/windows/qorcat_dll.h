// QorCatSSL.dll as a POS program sees it: loaded with LoadLibraryA, its
// exports found by name with GetProcAddress, never linked.
#pragma once

#include <windows.h>

#include <string>

namespace qorcat::wine {

class QorCatDll {
 public:
  QorCatDll() : module_(::LoadLibraryA("QorCatSSL.dll")) {}
  ~QorCatDll() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  QorCatDll(const QorCatDll&) = delete;
  QorCatDll& operator=(const QorCatDll&) = delete;

  bool Loaded() const { return module_ != nullptr; }

  // The export's address, or null.
  void* Find(const std::string& name) const {
    return module_ == nullptr ? nullptr
                              : reinterpret_cast<void*>(
                                    ::GetProcAddress(module_, name.c_str()));
  }

  template <typename Function>
  Function* As(const std::string& name) const {
    return reinterpret_cast<Function*>(Find(name));
  }

 private:
  HMODULE module_;
};

}  // namespace qorcat::wine
