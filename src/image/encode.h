// WebP encoding of an 8-bit RGB or RGBA array with libwebp's default configuration
// and the fields that the compression settings decide.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "image/sample_array.h"
#include "image/settings.h"

namespace orlinex::image {

// How the RGBA array enters libwebp's picture. `argb` keeps an ARGB copy that
// the lossy encoder converts to YUV itself; `yuv` converts the RGBA to YUV
// while importing, which gives the same file faster and without the ARGB
// copy. Lossless encoding always works on ARGB.
enum class PictureImport { argb, yuv };

// The samples of a pixel: RGB is opaque, RGBA has straight alpha. An opaque
// image gives the same file in either layout.
enum class PixelLayout { rgb, rgba };

// Encodes width × height pixels as the settings say (their quality or
// lossless effort; a second thread when the call has processors to spare).
// The array is taken over and released as soon as libwebp holds its own copy
// of the pixels. Fails with a text beginning "WebP encoding failed: ".
Result<std::vector<std::uint8_t>> encode_webp(SampleArray<std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, const CompressSettings& settings,
                                              PixelLayout layout = PixelLayout::rgba,
                                              PictureImport import = PictureImport::yuv);

}  // namespace orlinex::image
