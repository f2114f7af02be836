// The format decoders behind decode_image, and the pieces they share: the
// allocation budget, the decode error texts and the EXIF orientation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "image/colour_space.h"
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

// What decode_image asks of a format decoder.
struct Request {
    bool rgba8 = false;        // deliver 8-bit sources as rgba8 (see DecodeOptions)
    bool profile = false;      // read the embedded colour profile
    bool opaque_rgb8 = false;  // with rgba8: a JPEG comes as rgb8 (see DecodeOptions)
    std::uint32_t opaque_rgb8_max_side = 0;
    bool spare_processors = true;  // see DecodeOptions
    // Whether an image of this size is delivered as rgba8.
    bool rgba8_for(std::uint32_t width, std::uint32_t height) const;
    // Whether an opaque image of this size that would be rgba8 is rgb8 instead.
    bool opaque_rgb8_for(std::uint32_t width, std::uint32_t height) const;
};

// A decoded image, the EXIF orientation (1 to 8) its file asks for, and its
// embedded colour profile when one was asked for and found (empty: sRGB).
struct Decoded {
    DecodedImage image;
    int orientation = 1;
    ColourSpace space = ColourSpace::rgb;  // of the decoded samples
    std::vector<std::uint8_t> icc;
};

Result<Decoded> decode_png(std::span<const std::uint8_t> data, Budget& budget, const Request& request);
Result<Decoded> decode_jpeg(std::span<const std::uint8_t> data, Budget& budget, const Request& request);
Result<Decoded> decode_gif(std::span<const std::uint8_t> data, Budget& budget, const Request& request);
Result<Decoded> decode_webp(std::span<const std::uint8_t> data, Budget& budget, const Request& request);
// HEIF and AVIF; `format` is what the file's brand says, and names the format
// in the texts unless the primary image's codec says otherwise.
Result<Decoded> decode_heif(std::span<const std::uint8_t> data, ImageFormat format, Budget& budget,
                            const Request& request);

// What a HEIF or AVIF file's primary image is, read by libheif from the
// boxes alone: its size after rotation and crop, whether it has alpha, and
// whether it has more than 8 bits a sample. Nothing where the file is
// damaged, its image not HEVC or AV1, or larger than libheif accepts.
struct HeifHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
    bool deep = false;
};
std::optional<HeifHeader> heif_header(std::span<const std::uint8_t> data, ImageFormat format);

// The colours of an nclx box, as its code points (ITU-T H.273).
struct NclxColours {
    std::uint16_t primaries = 2;  // unspecified
    std::uint16_t transfer = 2;   // unspecified
};
// An RGB profile with the nclx primaries and transfer curve; empty where
// those are sRGB's (or unspecified), which need no conversion.
std::vector<std::uint8_t> nclx_profile(const NclxColours& nclx);

// Embedded colour profiles.
//
// The largest profile read; a larger one (a camera's or a printer's runs to a
// few hundred kilobytes) is passed over, which leaves the pixels as sRGB.
inline constexpr std::size_t kMaxProfileBytes = std::size_t(4) << 20;

// A copy of an embedded profile charged to the budget; empty (sRGB) when it
// is larger than kMaxProfileBytes or the budget cannot hold it.
std::vector<std::uint8_t> copy_profile(std::span<const std::uint8_t> icc, Budget& budget);

// One APP2 "ICC_PROFILE" segment of a JPEG file: its sequence number (from
// 1), the count of segments it says there are, and its part of the profile.
struct IccSegment {
    unsigned sequence = 0;
    unsigned count = 0;
    std::span<const std::uint8_t> bytes;
};
// The profile the segments hold, joined in sequence order; empty when they do
// not make one whole profile (a gap, a repeat, counts that disagree, fewer
// bytes than its header declares) or when the header of the first segment
// declares more than kMaxProfileBytes.
std::vector<std::uint8_t> assemble_icc_segments(std::span<const IccSegment> segments, Budget& budget);

// The profile embedded in a PNG (iCCP, unless an sRGB chunk says sRGB), JPEG
// (APP2) or WebP (ICCP) file; empty for none.
std::vector<std::uint8_t> png_profile(std::span<const std::uint8_t> data, Budget& budget);
std::vector<std::uint8_t> jpeg_profile(std::span<const std::uint8_t> data, Budget& budget);
std::vector<std::uint8_t> webp_profile(std::span<const std::uint8_t> data, Budget& budget);
// The HEIF or AVIF primary image's ICC profile, or one made from its nclx box.
std::vector<std::uint8_t> heif_profile(std::span<const std::uint8_t> data, Budget& budget);

// Whether `icc` is used to convert an image stored in `space` (a quick look:
// the profile is parsed, no transform is built). The decoders ask before
// choosing their output layout, since a converted image is read from the
// layout it is stored in.
bool converts(std::span<const std::uint8_t> icc, ColourSpace space);

// Converts the decoded pixels from the colours of `icc` to sRGB: RGB and RGBA
// at their own depth, grey through a grey profile into RGB or RGBA. With
// `rgba8`, 8-bit results come as rgba8 (a fresh array where the stored layout
// has fewer channels), except opaque ones where the caller also takes RGB
// (`opaque_rgb8`): those come as rgb8, converted in place. Leaves the image
// as it is when the profile is sRGB or cannot be used for an image of
// `space`; alpha is never touched.
void convert_to_srgb(DecodedImage& image, ColourSpace space, std::span<const std::uint8_t> icc, Budget& budget,
                     bool rgba8, bool opaque_rgb8, bool spare_processors);

// CMYK as libjpeg delivers it (inverted) into the rgb8 or rgba8 `image`
// through a CMYK profile; false, with nothing written, when `icc` is not a
// usable CMYK profile.
bool cmyk_to_srgb(std::span<const std::uint8_t> icc, const std::uint8_t* cmyk, DecodedImage& image,
                  bool spare_processors);

// The orientation tag (0x0112) of an EXIF block: a TIFF structure, with or
// without the "Exif\0\0" prefix of a JPEG APP1 segment. 1 when absent,
// malformed or out of range, so that a damaged tag never fails a decode.
int exif_orientation(std::span<const std::uint8_t> exif);

// The EXIF block of a JPEG (the first APP1 "Exif" segment, prefix
// included), PNG (eXIf) or extended WebP (EXIF) file, pointing into `data`;
// empty for none.
std::span<const std::uint8_t> jpeg_exif(std::span<const std::uint8_t> data);
std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> data);
std::span<const std::uint8_t> webp_exif(std::span<const std::uint8_t> data);

// Turns the image upright for an EXIF orientation of 1 to 8; 5 to 8 swap
// width and height. Needs one further sample array while it works.
DecodedImage apply_orientation(DecodedImage image, int orientation);

}  // namespace orlinex::image::detail
