// WebP encoding of an 8-bit RGB or RGBA array with libwebp's default configuration
// and the three fields that the compression command sets.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "image/decode.h"

namespace orlinex::image {

inline constexpr float DEFAULT_QUALITY = 82.0f;
inline constexpr float LOSSLESS_QUALITY = 75.0f;  // read by libwebp as effort in lossless mode
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 8000;

// How the RGBA array enters libwebp's picture. `argb` keeps an ARGB copy that
// the lossy encoder converts to YUV itself; `yuv` converts the RGBA to YUV
// while importing, which gives the same file faster and without the ARGB
// copy. Lossless encoding always works on ARGB.
enum class PictureImport { argb, yuv };

struct EncodeSettings {
    float quality = DEFAULT_QUALITY;  // used as given; the caller clamps it
    bool lossless = false;
    PictureImport import = PictureImport::yuv;
    bool thread = false;  // libwebp's thread_level 1: same bytes, maybe sooner
};

// The samples of a pixel: RGB is opaque, RGBA has straight alpha. An opaque
// image gives the same file in either layout.
enum class PixelLayout { rgb, rgba };

// Encodes width × height pixels. The array is taken over and released as soon
// as libwebp holds its own copy of the pixels. Fails with a text beginning
// "WebP encoding failed: ".
Result<std::vector<std::uint8_t>> encode_webp(SampleArray<std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, const EncodeSettings& settings,
                                              PixelLayout layout = PixelLayout::rgba);

}  // namespace orlinex::image
