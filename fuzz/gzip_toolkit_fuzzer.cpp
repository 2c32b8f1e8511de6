// The compression toolkit substitute's entry point, storing into a
// directory of the run's own. Input parts: a mode byte, the file name and
// the data; with mode bit 0 set the data is first turned into base64 text,
// so bytes of the fuzzer's choosing reach the gzip reader.
//
// Properties: no file ever appears outside the store directory, and in it
// at most the named file (no temporary file stays behind); data that is
// not gzip is stored exactly as given.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "gzip_toolkit.h"
#include "rule_encoding.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct StoreDirectories {
  qorcat::testing::TempDir run;
  fs::path store = run.path() / "store";
  std::string storeText = store.string() + "/";
  StoreDirectories() { fs::create_directory(store); }
};

const StoreDirectories& Directories() {
  static const StoreDirectories directories;
  return directories;
}

std::vector<fs::path> Entries(const fs::path& directory) {
  return {fs::directory_iterator(directory), fs::directory_iterator()};
}

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Base64 text whose first bytes may be the gzip magic: "H4" at its start,
// line breaks left out.
bool MayBeGzip(std::string_view data) {
  std::string start;
  for (const char c : data) {
    if (c == '\r' || c == '\n') continue;
    start.push_back(c);
    if (start.size() == 2) break;
  }
  return start == "H4";
}

// Checks the directories after a call and empties the store again.
void CheckStore(const std::string& name, int result, std::string_view data) {
  const auto& directories = Directories();
  const auto outside = Entries(directories.run.path());
  QORCAT_FUZZ_CHECK(outside.size() == 1 && outside[0] == directories.store);
  const auto inside = Entries(directories.store);
  QORCAT_FUZZ_CHECK(inside.size() <= 1);
  if (inside.empty()) return;
  QORCAT_FUZZ_CHECK(result == GZTK_STORED &&
                    inside[0] == directories.store / name);
  QORCAT_FUZZ_CHECK(MayBeGzip(data) || Content(inside[0]) == data);
  fs::remove(inside[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input,
                                      std::size_t size) {
  qorcat::fuzz::InputParts parts({input, size});
  const std::uint8_t mode = parts.NextByte();
  // The name as the toolkit reads it: up to its first zero byte.
  const std::string name(parts.NextText());
  const auto bytes = parts.Next();
  const std::string data =
      (mode & 1) != 0 ? qorcat::hostsim::Base64(bytes)
                      : std::string(reinterpret_cast<const char*>(bytes.data()),
                                    bytes.size());
  const int result = GzipToolKit_StoreFile(Directories().storeText.c_str(),
                                           static_cast<int>(data.size()),
                                           data.data(), name.c_str());
  CheckStore(name.c_str(), result, data);
  return 0;
}
