// Downscaling of an 8-bit RGBA image to a longest-side limit.
#pragma once

#include <cstdint>

#include "image/sample_array.h"

namespace orlinex::image {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size an image of `size` takes under a longest-side limit: unchanged when
// the limit is 0 or the longer side does not exceed it; otherwise the longer
// side becomes the limit and the shorter one keeps the aspect ratio, rounded to
// the nearest pixel (exact halves up) and at least 1. Never larger than `size`
// on either side.
ImageSize fit_within(ImageSize size, std::uint32_t max_side);

// Resamples straight RGBA from `from` to `to` (each side of `to` no larger
// than that of `from`) with a Lanczos filter of three lobes, stretched by the
// reduction factor of each axis. Colour is filtered premultiplied by alpha,
// so that fully transparent pixels lend no colour to their neighbours. When the
// call has processors to spare, a large image's rows are shared among a few threads started for
// the call; the pixels are the same either way. Throws std::bad_alloc like
// operator new.
SampleArray<std::uint8_t> resize_rgba(const SampleArray<std::uint8_t>& rgba, ImageSize from, ImageSize to,
                                      bool spare_processors = false);

}  // namespace orlinex::image
