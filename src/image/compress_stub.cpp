/*
 * Fails on every call with one fixed text, whatever the input.
 */
#include "image/compress.h"

namespace orlinex::image {

Result<CompressResult> compress_image(std::span<const std::uint8_t>, const CompressOptions&) {
    return fail("compress_image is not available yet");
}

}  // namespace orlinex::image
