// What compressing a file will take, read from its header only, so that the
// work can be scheduled before any pixel is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orlinex::image {

struct HeaderInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bytes_per_pixel = 4;  // of the decoder's sample array
    bool alpha = false;            // the image may carry transparency
};

// Width, height and sample size from the header of a PNG, JPEG, GIF, WebP,
// HEIF or AVIF file; nothing where the header is missing, damaged or of
// another format.
std::optional<HeaderInfo> read_header(std::span<const std::uint8_t> data);

// Bytes a compression of `data` may hold at its peak: the file itself, the
// decoded samples (twice, for an EXIF turn), the RGBA array and the
// encoder's own buffers. A file whose header cannot be read fails early and
// cheaply, and is charged little.
std::uint64_t compression_estimate(std::span<const std::uint8_t> data, bool lossless);

}  // namespace orlinex::image
