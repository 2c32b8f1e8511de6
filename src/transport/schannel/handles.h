// Owners of the SSPI and CryptoAPI handles the Schannel TLS session uses,
// so each is released exactly once on every path.
#pragma once

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
// windows.h first: the headers below use its types.
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>

namespace qorcat::transport {

// An SSPI credentials handle, freed on destruction once acquired.
class CredentialsHandle {
 public:
  CredentialsHandle() noexcept = default;
  ~CredentialsHandle() {
    if (acquired_) FreeCredentialsHandle(&handle_);
  }
  CredentialsHandle(const CredentialsHandle&) = delete;
  CredentialsHandle& operator=(const CredentialsHandle&) = delete;

  CredHandle* get() noexcept { return &handle_; }
  // Called once AcquireCredentialsHandle has filled the handle in.
  void MarkAcquired() noexcept { acquired_ = true; }
  bool acquired() const noexcept { return acquired_; }

 private:
  CredHandle handle_{};
  bool acquired_ = false;
};

// An SSPI security context, deleted on destruction once created.
class SecurityContextHandle {
 public:
  SecurityContextHandle() noexcept = default;
  ~SecurityContextHandle() {
    if (created_) DeleteSecurityContext(&handle_);
  }
  SecurityContextHandle(const SecurityContextHandle&) = delete;
  SecurityContextHandle& operator=(const SecurityContextHandle&) = delete;

  CtxtHandle* get() noexcept { return &handle_; }
  // Called once InitializeSecurityContext has created the context.
  void MarkCreated() noexcept { created_ = true; }
  bool created() const noexcept { return created_; }

 private:
  CtxtHandle handle_{};
  bool created_ = false;
};

struct ContextBufferFree {
  void operator()(void* buffer) const noexcept { FreeContextBuffer(buffer); }
};
// A buffer SSPI allocated for the caller (ISC_REQ_ALLOCATE_MEMORY).
using ContextBuffer = std::unique_ptr<void, ContextBufferFree>;

struct CertificateFree {
  void operator()(PCCERT_CONTEXT certificate) const noexcept {
    CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct CertificateStoreClose {
  void operator()(HCERTSTORE store) const noexcept { CertCloseStore(store, 0); }
};
using CertificateStore = std::unique_ptr<void, CertificateStoreClose>;

struct LocalMemoryFree {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
// Memory CryptoAPI allocated with CRYPT_DECODE_ALLOC_FLAG.
using LocalMemory = std::unique_ptr<void, LocalMemoryFree>;

}  // namespace qorcat::transport
