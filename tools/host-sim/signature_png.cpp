#include "host-sim/signature_png.h"

#include <png.h>

#include <array>
#include <string_view>

#include "platform/file_io.h"

namespace qorcat::hostsim {
namespace {

struct PngOutput {
  std::vector<std::uint8_t> bytes;
};

void AppendToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    output->bytes.insert(output->bytes.end(), data, data + length);
  } catch (...) {
    appended = false;
  }
  // libpng leaves through its error handler, outside the C++ handler.
  if (!appended) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// Encodes into output. libpng reports errors by a jump back to the setjmp
// below, so nothing between it and the end of this function may need
// destruction.
bool Encode(const signature::SignaturePicture& picture, PngOutput& output) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::array<png_bytep, signature::kPictureHeight> rows{};
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // libpng copies each row before transforming it; the picture is only
    // read.
    rows[y] = const_cast<png_bytep>(picture.rows.data() +
                                    y * signature::kPictureRowSize);
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &output, AppendToOutput, FlushNothing);
  png_set_IHDR(png, info, signature::kPictureWidth, signature::kPictureHeight,
               1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // A set bit is ink, which is black: gray sample 0.
  png_set_invert_mono(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeSignaturePng(
    const signature::SignaturePicture& picture) {
  PngOutput output;
  if (!Encode(picture, output)) return std::nullopt;
  return std::move(output.bytes);
}

bool WriteSignaturePng(const std::string& path,
                       const signature::SignaturePicture& picture) {
  const auto png = EncodeSignaturePng(picture);
  return png.has_value() &&
         platform::WriteFileAtomically(
             path, std::string_view(reinterpret_cast<const char*>(png->data()),
                                    png->size()));
}

}  // namespace qorcat::hostsim
