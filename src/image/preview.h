// Pictures the web view cannot show from the file itself (HEIF, AVIF), made
// viewable: the decoded image, upright and in sRGB, as a PNG. The compare
// view lays the source over the result pixel for pixel, so the preview must
// be exactly what compression starts from.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/result.h"

namespace orlinex::image {

// Whether a file, by its first bytes (16 are enough), is shown through
// source_preview rather than as it is.
bool needs_preview(std::span<const std::uint8_t> head);

// The PNG (8-bit RGB, or RGBA where the image has alpha) of the image as
// decode_image delivers it for compression; fails with the decode error text.
Result<std::string> source_preview(std::span<const std::uint8_t> file);

}  // namespace orlinex::image
