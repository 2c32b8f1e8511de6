#include "failing_allocator.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <new>

namespace qorcat::testing {
namespace {

// Per thread, so that only the arming thread's allocations are counted.
// Trivial types: no initialisation guard runs inside the allocator.
thread_local bool tArmed = false;
thread_local std::size_t tFailAt = 0;
thread_local bool tStaysFailing = false;
thread_local std::size_t tCount = 0;
thread_local bool tFailed = false;

// Counts one allocation of this thread; true when it is to fail.
bool ShouldFail() {
  if (!tArmed) return false;
  ++tCount;
  const bool due = tFailAt != 0 &&
                   (tCount == tFailAt || (tStaysFailing && tCount > tFailAt));
  if (due) tFailed = true;
  return due;
}

void* AllocateOrNull(std::size_t size) {
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAlignedOrNull(std::size_t size, std::align_val_t alignment) {
  if (ShouldFail()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* CryptoMalloc(std::size_t size, const char*, int) {
  // OpenSSL's own allocator answers a zero size with null as well.
  if (size == 0) return nullptr;
  return AllocateOrNull(size);
}

void* CryptoRealloc(void* old, std::size_t size, const char*, int) {
  if (old == nullptr) return CryptoMalloc(size, nullptr, 0);
  if (size == 0) {
    std::free(old);
    return nullptr;
  }
  // A failed reallocation leaves the old block to the caller.
  if (ShouldFail()) return nullptr;
  return std::realloc(old, size);
}

void CryptoFree(void* block, const char*, int) { std::free(block); }

// Runs before main, and so before OpenSSL's first allocation in this
// program (no shared library of the program allocates through OpenSSL
// while it is loaded).
const bool kOpenSslRedirected =
    CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) == 1;

}  // namespace

bool OpenSslAllocationsRedirected() { return kOpenSslRedirected; }

void ArmAllocationFailure(std::size_t failAt, FailureMode mode) {
  tCount = 0;
  tFailAt = failAt;
  tStaysFailing = mode == FailureMode::kThatAndEveryLater;
  tFailed = false;
  tArmed = true;
}

AllocationCount DisarmAllocationFailure() {
  tArmed = false;
  return {tCount, tFailed};
}

}  // namespace qorcat::testing

// The replaced global allocation functions: every form of operator new
// and its matching operator delete.
namespace {

using qorcat::testing::AllocateAlignedOrNull;
using qorcat::testing::AllocateOrNull;

void* AllocateOrThrow(std::size_t size) {
  void* block = AllocateOrNull(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAlignedOrNull(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  std::free(block);
}
