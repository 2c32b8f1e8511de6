// A file replaced all at once: the content is written to a temporary file
// in the target's directory, flushed to disk and renamed over the target.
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

  // Creates the temporary file for `name` inside `directory` (which ends
  // in "/"). False when it cannot be created.
  bool Create(const std::string& directory, const std::string& name);

  // Appends bytes to the temporary file.
  bool Write(std::span<const std::uint8_t> bytes);

  // Flushes the temporary file to disk, renames it over the target and
  // flushes the directory, so the new name survives a power loss too.
  bool Commit();

 private:
  void Discard();

  int descriptor_ = -1;
  std::string directory_;
  std::string temporaryPath_;
  std::string targetPath_;
};

}  // namespace gztk
