// The format decoders behind decode_image, and the pieces they share: the
// allocation budget, the decode error texts and the EXIF orientation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "image/decode.h"

namespace orlinex::image::detail {

// What is left of DECODE_ALLOC_LIMIT for one decode.
class Budget {
public:
    explicit Budget(std::uint64_t limit) : remaining_(limit) {}
    // Takes `bytes` from the budget, or leaves it untouched and says no.
    bool take(std::uint64_t bytes) {
        if (bytes > remaining_) return false;
        remaining_ -= bytes;
        return true;
    }
    std::uint64_t remaining() const { return remaining_; }

private:
    std::uint64_t remaining_;
};

// Bytes of the sample array of a width × height image of `type`, computed
// without overflow: anything beyond the limit reads as the limit plus one.
std::uint64_t sample_bytes(std::uint32_t width, std::uint32_t height, DecodedPixelType type);

// Takes the sample array from the budget and allocates it, or fails with
// "Memory limit exceeded". Called with the header's size, before any pixel is
// decoded.
Result<DecodedImage> allocate_within(Budget& budget, std::uint32_t width, std::uint32_t height, DecodedPixelType type);

// The decode error texts.
inline constexpr std::string_view kMemoryLimitExceeded = "Memory limit exceeded";
inline constexpr std::string_view kImageSizeExceedsLimit = "Image size exceeds limit";
inline constexpr std::string_view kEndOfImage = "The end of the image has been reached";
// The read error of a decoder that runs out of input.
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of file";

Error format_error(ImageFormat format, std::string_view description = {});
Error unsupported_feature(ImageFormat format, std::string_view description);

// A decoded image and the EXIF orientation (1 to 8) its file asks for.
struct Decoded {
    DecodedImage image;
    int orientation = 1;
};

Result<Decoded> decode_png(std::span<const std::uint8_t> data, Budget& budget);
Result<Decoded> decode_jpeg(std::span<const std::uint8_t> data, Budget& budget);
Result<Decoded> decode_gif(std::span<const std::uint8_t> data, Budget& budget);
Result<Decoded> decode_webp(std::span<const std::uint8_t> data, Budget& budget);

// The orientation tag (0x0112) of an EXIF block: a TIFF structure, with or
// without the "Exif\0\0" prefix of a JPEG APP1 segment. 1 when absent,
// malformed or out of range, so that a damaged tag never fails a decode.
int exif_orientation(std::span<const std::uint8_t> exif);

// Turns the image upright for an EXIF orientation of 1 to 8; 5 to 8 swap
// width and height. Needs one further sample array while it works.
DecodedImage apply_orientation(DecodedImage image, int orientation);

}  // namespace orlinex::image::detail
