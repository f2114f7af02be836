// PNG encoding of pixels that exist only in memory (a pasted screenshot), so
// that they can be handed over and read like a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"

namespace orlinex::image {

// Pixels as desktop toolkits hand them over: one 32-bit word a pixel in the
// machine's byte order, alpha in the high byte, then red, green, blue, with
// the colours premultiplied by alpha.
struct PremultipliedArgb32 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes from one row to the next, at least width × 4
    std::vector<std::uint8_t> bytes;
};

// An 8-bit RGBA PNG of the pixels (RGB when every pixel is opaque), the
// colours divided back by alpha. Fails on a buffer smaller than its size says.
Result<std::vector<std::uint8_t>> encode_png(const PremultipliedArgb32& pixels);

}  // namespace orlinex::image
