// A POSIX file descriptor that is closed when its owner goes away.
#pragma once

#include <unistd.h>

namespace qorcat::hostsim {

// Owns at most one descriptor at a time; -1 means it owns none, and it can be moved but not
// copied, so two owners never close the same descriptor.
class OwnedDescriptor {
 public:
  OwnedDescriptor() noexcept = default;
  // Takes over the descriptor as given; a negative value makes an empty owner that closes nothing.
  explicit OwnedDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  ~OwnedDescriptor() { Reset(); }
  OwnedDescriptor(OwnedDescriptor&& other) noexcept
      : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    // Without this check, moving an owner into itself would close the descriptor it is about to
    // keep.
    if (this != &other) {
      Reset();
      descriptor_ = other.descriptor_;
      other.descriptor_ = -1;
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  int get() const noexcept { return descriptor_; }
  bool valid() const noexcept { return descriptor_ >= 0; }
  // Setting -1 after the close makes a second Reset, or the destructor after it, close nothing.
  void Reset() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
};

}  // namespace qorcat::hostsim
