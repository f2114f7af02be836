// The conversion of 8-bit RGB into sRGB for the common kind of RGB profile:
// one tone curve per channel and a 3 × 3 matrix to the profile connection
// space (Display P3, Adobe RGB, ProPhoto and the like). Tables in and out and
// the matrix in between, in floating point: within a level of the exact
// colour math, several times faster than a general transform.
#pragma once

#include <lcms2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orlinex::image::detail {

// The tags of such a profile, red, green and blue.
inline constexpr cmsTagSignature kColorantTags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                    cmsSigBlueColorantTag};
inline constexpr cmsTagSignature kCurveTags[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// The colorants (XYZ, D50) of sRGB as Little CMS builds the profile itself;
// read once.
const std::array<cmsCIEXYZ, 3>& srgb_colorants();

class MatrixShaperToSrgb {
public:
    // The conversion for `profile`, relative colorimetric as for any matrix
    // profile; empty where the profile is not of that kind or its curves do
    // not start at black (a black point to compensate), so that the general
    // transform handles it.
    static std::optional<MatrixShaperToSrgb> from(cmsHPROFILE profile);

    // Converts `pixels` pixels of `in_channels` (3 or 4) bytes into
    // `out_channels` (3 or 4) bytes each; a fourth channel is left as it is in
    // `out`. `in` and `out` may be the same array when the channel counts are.
    void run(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, unsigned in_channels,
             unsigned out_channels) const;

private:
    // Linear light of each channel's 256 stored values.
    std::array<std::array<float, 256>, 3> linear_{};
    // The profile's linear RGB to linear sRGB, row by row.
    std::array<float, 9> matrix_{};
    // sRGB's encoding of linear light in [0, 1] at evenly spaced points, the
    // same for every profile and made once.
    const std::uint8_t* encode_ = nullptr;
};

}  // namespace orlinex::image::detail
