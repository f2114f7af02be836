// The sizes beyond which image work refuses a file.
#pragma once

#include <cstdint>

namespace orlinex::image {

// The most memory one decode may take: the sample array first, then whatever
// the format decoder needs for its own work.
inline constexpr std::uint64_t DECODE_ALLOC_LIMIT = 512ull * 1024 * 1024;

// The longest side, in pixels, the WebP encoder takes. The decoder skips the
// work meant for the encoder (its layout, the colour conversion) on larger
// images, which the compression refuses anyway.
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 8000;

}  // namespace orlinex::image
