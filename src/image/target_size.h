// Encoding to a size: the highest whole quality whose WebP file is no larger
// than a given number of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "image/encode.h"
#include "image/sample_array.h"

namespace orlinex::image {

// The failure when even quality 1 gives more bytes than the target. The page
// shows its own sentence with both counts, so the text is this prefix and
// then "TARGET bytes wanted, SMALLEST bytes at quality 1", and is built only
// by target_unreachable.
inline constexpr std::string_view kTargetUnreachablePrefix = "target size unreachable: ";
std::string target_unreachable(std::uint64_t target, std::uint64_t smallest);

struct TargetSettings {
    std::uint32_t target_size = 0;  // bytes; more than 0
    int max_quality = 100;          // the highest quality allowed, 1 to 100
    // Processors to spare: two candidate qualities are encoded at once.
    bool spare_processors = false;
    // Only from this many pixels: a smaller picture's encode takes about what
    // starting and scheduling a thread takes on a busy machine.
    std::uint64_t threads_from = 512 * 512;
};

struct TargetEncode {
    std::vector<std::uint8_t> bytes;  // the file at `quality`
    int quality = 0;
    int encodes = 0;  // the whole encodes the search ran
    // Encodes of the probes: an eighth of the picture's rows each (a quarter
    // in a picture under 1,024 rows), and once a quarter for the deep probe.
    int probe_encodes = 0;
};

// Imports the pixels once and encodes them again at chosen qualities until it
// knows the highest quality q from 1 to max_quality whose file fits, and that
// q + 1 (below max_quality) does not. Size is taken as rising with quality;
// where it does not, the answer still satisfies those two checks. Each
// quality is encoded at most once, and the fitting file is kept rather than
// encoded again. Fails with target_unreachable's text or an encoder's.
Result<TargetEncode> encode_to_target(SampleArray<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      PixelLayout layout, const TargetSettings& settings);

}  // namespace orlinex::image
