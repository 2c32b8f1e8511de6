// The toolkit's entry point: checks the arguments, decides between stored
// and inflated content, and writes the file atomically.
#include "gzip_toolkit.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atomic_file.h"
#include "base64.h"
#include "gzip_inflate.h"

namespace gztk {
namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < kFirstPrintable || byte == kDelete;
}

// A name that stays inside the directory it is joined to.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || IsControl(c)) return false;
  }
  return true;
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int Store(const std::string& directory, std::string_view data,
          const std::string& name) {
  // Inflated only when the text is base64 and its decoding starts like
  // gzip: other data is stored as received. The first group decides
  // whether the whole text is worth decoding.
  std::optional<std::vector<std::uint8_t>> decoded;
  if (Base64StartsWith(data, kGzipMagic0, kGzipMagic1)) {
    decoded = DecodeBase64(data);
  }
  const bool gzip = decoded && StartsWithGzipMagic(*decoded);

  AtomicFile file;
  if (!file.Create(directory, name)) return GZTK_WRITE_FAILED;
  if (gzip) {
    const InflateResult inflated =
        InflateGzip(*decoded, [&file](std::span<const std::uint8_t> piece) {
          return file.Write(piece);
        });
    if (inflated == InflateResult::kBadGzip) return GZTK_BAD_GZIP;
    if (inflated == InflateResult::kSinkFailed) return GZTK_WRITE_FAILED;
  } else if (!file.Write(AsBytes(data))) {
    return GZTK_WRITE_FAILED;
  }
  return file.Commit() ? GZTK_STORED : GZTK_WRITE_FAILED;
}

}  // namespace
}  // namespace gztk

extern "C" GZTK_API int GZTK_CALL GzipToolKit_StoreFile(const char* directory,
                                                        int dataLength,
                                                        const char* data,
                                                        const char* fileName) {
  if (directory == nullptr || fileName == nullptr || dataLength < 0 ||
      (data == nullptr && dataLength > 0) || directory[0] == '\0') {
    return GZTK_BAD_ARGUMENT;
  }
  const std::string_view name(fileName);
  if (!gztk::IsPlainName(name)) return GZTK_NOT_A_PLAIN_NAME;
  try {
    return gztk::Store(directory,
                       std::string_view(data == nullptr ? "" : data,
                                        static_cast<std::size_t>(dataLength)),
                       std::string(name));
  } catch (...) {
    return GZTK_INTERNAL_FAILURE;
  }
}
