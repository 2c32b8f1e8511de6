#include "gzip_inflate.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <limits>

namespace gztk {
namespace {

// zlib's window bits for a gzip wrapper (and only a gzip wrapper).
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr std::size_t kOutputChunkSize = 16384;

class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

bool StartsWithGzipMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == kGzipMagic0 &&
         bytes[1] == kGzipMagic1;
}

InflateResult InflateGzip(
    std::span<const std::uint8_t> gzip,
    const std::function<bool(std::span<const std::uint8_t>)>& sink) {
  if (gzip.size() > std::numeric_limits<uInt>::max()) {
    return InflateResult::kBadGzip;
  }
  Inflater inflater;
  if (!inflater.ready()) return InflateResult::kBadGzip;
  z_stream& stream = inflater.stream();
  // zlib does not write through next_in.
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(gzip.size());
  std::array<std::uint8_t, kOutputChunkSize> chunk{};
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      // Z_BUF_ERROR here means the input ended inside a member.
      return InflateResult::kBadGzip;
    }
    const std::size_t produced = chunk.size() - stream.avail_out;
    if (produced > 0 && !sink(std::span(chunk).first(produced))) {
      return InflateResult::kSinkFailed;
    }
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) return InflateResult::kDone;
      // More bytes follow: they must be the next member.
      if (inflateReset(&stream) != Z_OK) return InflateResult::kBadGzip;
    } else if (stream.avail_in == 0 && produced < chunk.size()) {
      // All input consumed, output room left, and the member is not done.
      return InflateResult::kBadGzip;
    }
  }
}

}  // namespace gztk
