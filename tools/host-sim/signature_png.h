// The host's record of a received signature: its 128 x 64 picture as a
// PNG image, black ink on white (1-bit grayscale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signature/signature_picture.h"

namespace qorcat::hostsim {

// The PNG file's bytes, or nothing when libpng fails (out of memory).
std::optional<std::vector<std::uint8_t>> EncodeSignaturePng(
    const signature::SignaturePicture& picture);

// Writes the PNG to path, replacing any file there. False when encoding or
// writing fails.
bool WriteSignaturePng(const std::string& path,
                       const signature::SignaturePicture& picture);

}  // namespace qorcat::hostsim
