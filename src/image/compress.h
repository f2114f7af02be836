// Compression of one image file, held in memory, into a WebP file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"

namespace orlinex::image {

struct CompressOptions {
    std::optional<float> quality;  // absent: 82; clamped to 1..100 in lossy mode
    std::optional<bool> lossless;  // absent: false
    std::uint32_t max_side = 0;    // longest side of the output; 0: the source's size
    // The call has processors to spare: libwebp works on a second thread (its
    // thread_level), and a colour conversion and a resize on a few. The bytes
    // are the same either way, only the time differs.
    bool spare_processors = false;
    bool animation = false;  // an animated source gives an animated WebP
};

struct CompressResult {
    std::vector<std::uint8_t> bytes;  // the complete WebP file
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t original_size = 0;
    std::uint64_t optimized_size = 0;
    std::uint32_t frames = 1;      // of the WebP made
    bool animated_source = false;  // the source holds more than one frame
};

// Fails with "decode failed: ...", "image too large: WxH" or an encoder text.
// With a longest-side limit, "too large" is judged on the output's size.
Result<CompressResult> compress_image(std::span<const std::uint8_t> data, const CompressOptions& options);

}  // namespace orlinex::image
