// Inflating gzip data (one member or several in a row) with zlib.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace gztk {

// The two bytes every gzip member starts with.
inline constexpr std::uint8_t kGzipMagic0 = 0x1F;
inline constexpr std::uint8_t kGzipMagic1 = 0x8B;

bool StartsWithGzipMagic(std::span<const std::uint8_t> bytes);

enum class InflateResult { kDone, kBadGzip, kSinkFailed };

// Inflates gzip and hands the content to sink piece by piece, through a
// fixed-size buffer (memory does not depend on the content's size). The
// input must be whole members with nothing after the last: truncated or
// corrupt data, a wrong check value or trailing bytes give kBadGzip; a sink
// that returns false stops it with kSinkFailed.
InflateResult InflateGzip(
    std::span<const std::uint8_t> gzip,
    const std::function<bool(std::span<const std::uint8_t>)>& sink);

}  // namespace gztk
