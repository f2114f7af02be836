// Decoding of one image file, held in memory, into a still image, and the
// conversion of that image to 8-bit RGBA for the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"
#include "image/limits.h"
#include "image/sample_array.h"

namespace orlinex::image {

// The formats recognised from a file's first bytes. PNG, JPEG, GIF, WebP,
// HEIF and AVIF are decoded; the others are known so that a refusal can name
// them.
enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld, Heif };

// The word the decode error texts use for a format.
std::string_view format_name(ImageFormat format);

// Looks at no more than the first 16 bytes.
std::optional<ImageFormat> detect_format(std::span<const std::uint8_t> data);

enum class DecodedPixelType { grey8, grey_alpha8, rgb8, rgba8, grey16, grey_alpha16, rgb16, rgba16 };

unsigned channel_count(DecodedPixelType type);
bool is_16_bit(DecodedPixelType type);

// One decoded still image. Rows top to bottom, pixels left to right, the
// channels of a pixel together in the order of the type's name; alpha is
// straight. 8-bit types fill `samples8`, 16-bit types `samples16`.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    DecodedPixelType type = DecodedPixelType::rgba8;
    SampleArray<std::uint8_t> samples8;
    SampleArray<std::uint16_t> samples16;

    // Allocates the sample array for the type; the caller has checked the size.
    static DecodedImage allocate(std::uint32_t width, std::uint32_t height, DecodedPixelType type);
};

// What decode_image delivers beyond the stored pixels.
struct DecodeOptions {
    // 8-bit sources come as rgba8, the encoder's layout, decoded straight into
    // it where the codec can, so that no second array is made for the
    // encoder. Only for images within the encoder's side limit (MAX_IMAGE_SIDE
    // of limits.h): larger ones keep their stored layout, since the caller
    // refuses them anyway. 16-bit sources keep their 16 bits.
    bool rgba8 = false;
    // Pixels of a file whose embedded colour profile is not sRGB are
    // converted to sRGB (16-bit sources at 16 bits); alpha stays as stored.
    // Skipped for images beyond the encoder's side limit, as above.
    bool to_srgb = false;
    // With rgba8: a JPEG, which has no alpha, comes as rgb8 instead (grey
    // replicated), a quarter smaller; the encoder takes either layout. CMYK
    // files and those converted from their profile still come as rgba8, and
    // so do those whose longer side exceeds `opaque_rgb8_max_side` (0: no
    // limit), which a caller that resizes to that side takes as RGBA.
    bool opaque_rgb8 = false;
    std::uint32_t opaque_rgb8_max_side = 0;
    // The call has processors to spare (CompressSettings): a colour
    // conversion of a large image is split over a few threads of its own. A
    // caller that already keeps every processor busy turns it off; the pixels
    // are the same either way.
    bool spare_processors = true;
};

// Decodes PNG, JPEG, GIF (first frame), WebP (first frame), HEIF and AVIF
// (the primary image) within DECODE_ALLOC_LIMIT, and turns the image upright
// where the file carries an EXIF orientation (HEIF and AVIF by their own
// rotation and mirroring instead). Fails with a decode error text.
Result<DecodedImage> decode_image(std::span<const std::uint8_t> data, const DecodeOptions& options = {});

// width × height × 4 bytes of straight RGBA; 16-bit samples are rounded to 8.
SampleArray<std::uint8_t> convert_to_rgba(const DecodedImage& image);

}  // namespace orlinex::image
