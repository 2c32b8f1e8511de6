// A file replaced all at once: the content is written to a temporary file
// in the target's directory, flushed to disk and renamed over the target.
// One implementation for each platform (atomic_file_posix.cpp,
// atomic_file_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace gztk {

class AtomicFile {
 public:
  AtomicFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `name` inside `directory`, which gets
  // the platform's trailing separator when it has none (see
  // directory_path.h). False when it cannot be created.
  bool Create(const std::string& directory, const std::string& name);

  // Appends bytes to the temporary file.
  bool Write(std::span<const std::uint8_t> bytes);

  // Flushes the temporary file to disk, renames it over the target and
  // makes the rename durable too (the directory flushed, or on Windows the
  // move written through), so the new name survives a power loss.
  bool Commit();

 private:
  void Discard();

  // The open temporary file: a descriptor, or on Windows a HANDLE's value.
  // -1 (also INVALID_HANDLE_VALUE) when none is open.
  static constexpr std::intptr_t kNoFile = -1;
  std::intptr_t file_ = kNoFile;
  std::string directory_;
  std::string temporaryPath_;
  std::string targetPath_;
};

}  // namespace gztk
