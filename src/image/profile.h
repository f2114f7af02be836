// Embedded colour profiles: finding one in a file, and what decoding does
// with it. decode_image applies them itself (DecodeOptions::to_srgb); these
// functions tell its choices apart for callers that want to look.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/colour_space.h"

namespace orlinex::image {

enum class ProfileUse {
    srgb,      // no profile, or one that describes sRGB: the pixels are used as stored
    convert,   // the pixels are converted from the profile's colours to sRGB
    unusable,  // unreadable, refused by the colour engine, or of another colour space: used as stored
};

// The profile embedded in a PNG (iCCP), JPEG (APP2 "ICC_PROFILE" segments) or
// WebP (ICCP) file, read as the decoder reads it and within its budget.
// Empty when there is none, when a PNG sRGB chunk says sRGB, and when it
// cannot be read whole or is larger than a few megabytes.
std::vector<std::uint8_t> embedded_profile(std::span<const std::uint8_t> file);

// What the decoder does with `icc` for an image stored in `space`.
ProfileUse profile_use(std::span<const std::uint8_t> icc, ColourSpace space);

}  // namespace orlinex::image
