// Compression of one image file, held in memory, into a WebP file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "image/settings.h"
#include "image/shooting_details.h"

namespace orlinex::image {

struct CompressResult {
    std::vector<std::uint8_t> bytes;  // the complete WebP file
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t original_size = 0;
    std::uint64_t optimized_size = 0;
    float quality = 0;             // the lossy quality used; 0 for a lossless file
    int encodes = 0;               // how many times the whole picture was encoded
    int probe_encodes = 0;         // with a target, encodes of a sample of its rows
    std::uint32_t frames = 1;      // of the WebP made
    bool animated_source = false;  // the source holds more than one frame
    DetailsOutcome details = DetailsOutcome::none;
};

// Decodes, converts to sRGB, resizes to the settings' longest side and
// encodes. Fails with "decode failed: ...", "image too large: WxH" or an
// encoder text. With a longest-side limit, "too large" is judged on the
// output's size. With a target size that not even quality 1 meets, fails with
// target_unreachable's text (image/target_size.h).
Result<CompressResult> compress_image(std::span<const std::uint8_t> data, const CompressSettings& settings);

}  // namespace orlinex::image
