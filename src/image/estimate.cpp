/*
 * Turns the start of an image file into a figure for peak memory. The path runs from
 * compression_estimate through read_header to parse_header, which detects the format once and
 * picks one reader for it. PNG and GIF fields are taken straight from fixed offsets, while JPEG,
 * WebP, HEIF and AVIF go through their libraries' header calls. A failure at any stage comes back
 * as an empty optional, which the estimate turns into a small flat charge. No state is kept
 * between calls.
 */
#include "image/estimate.h"

#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>

#include "core/handle.h"
#include "image/decode.h"
#include "image/decoders.h"

namespace orlinex::image {
namespace {

using TurboHandle = Handle<void, tjDestroy>;

// Each byte is widened before its shift, as a byte of 128 or more moved up 24 places would not fit
// a signed int. The caller guarantees four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::optional<HeaderInfo> png_header(std::span<const std::uint8_t> d) {
    // Signature, then IHDR: length, type, width, height, bit depth, colour type.
    if (d.size() < 26) return std::nullopt;
    HeaderInfo info;
    info.width = be32(&d[16]);
    info.height = be32(&d[20]);
    // Depths of 1, 2 and 4 bits count as a whole byte a sample. A 16-bit RGB file thus gives 3 * 2
    // = 6 bytes a pixel.
    const unsigned depth_bytes = d[24] == 16 ? 2 : 1;
    unsigned channels = 4;
    switch (d[25]) {
        case 0:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 3:
            channels = 4;
            break;  // a palette may expand to RGBA
        case 4:
            channels = 2;
            break;
        default:
            channels = 4;
            break;
    }
    info.bytes_per_pixel = channels * depth_bytes;
    // Palette images are marked too: these 26 bytes cannot tell whether any palette entry is
    // transparent.
    info.alpha = d[25] != 0 && d[25] != 2;
    return info;
}

std::optional<HeaderInfo> jpeg_header(std::span<const std::uint8_t> d) {
    TurboHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), d.data(), d.size(), &width, &height, &subsampling, &colorspace) != 0)
        return std::nullopt;
    HeaderInfo info;
    info.width = static_cast<std::uint32_t>(width);
    info.height = static_cast<std::uint32_t>(height);
    info.bytes_per_pixel = colorspace == TJCS_GRAY ? 1 : 3;
    return info;
}

std::optional<HeaderInfo> gif_header(std::span<const std::uint8_t> d) {
    if (d.size() < 10) return std::nullopt;
    HeaderInfo info;
    info.width = le16(&d[6]);
    info.height = le16(&d[8]);
    // bytes_per_pixel keeps its default of 4, matching the rgba8 screen that decode_gif allocates
    // whatever the frame holds.
    info.alpha = true;
    return info;
}

std::optional<HeaderInfo> webp_header(std::span<const std::uint8_t> d) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(d.data(), d.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    HeaderInfo info;
    info.width = static_cast<std::uint32_t>(features.width);
    info.height = static_cast<std::uint32_t>(features.height);
    info.alpha = features.has_alpha != 0;
    return info;
}

std::optional<HeaderInfo> heif_header(std::span<const std::uint8_t> d, ImageFormat format) {
    const auto header = detail::heif_header(d, format);
    if (!header) return std::nullopt;
    HeaderInfo info;
    info.width = header->width;
    info.height = header->height;
    info.alpha = header->alpha;
    // Deep images are held as 16-bit samples, so 10-bit RGB with alpha takes 4 * 2 = 8 bytes a
    // pixel.
    info.bytes_per_pixel = (header->alpha ? 4 : 3) * (header->deep ? 2 : 1);
    return info;
}

std::optional<HeaderInfo> parse_header(std::span<const std::uint8_t> data) {
    const auto format = detect_format(data);
    if (!format) return std::nullopt;
    switch (*format) {
        case ImageFormat::Png:
            return png_header(data);
        case ImageFormat::Jpeg:
            return jpeg_header(data);
        case ImageFormat::Gif:
            return gif_header(data);
        case ImageFormat::WebP:
            return webp_header(data);
        case ImageFormat::Heif:
        case ImageFormat::Avif:
            return heif_header(data, *format);
        default:
            return std::nullopt;
    }
}

}  // namespace

// The zero test sits here, after the format readers, so that callers of every format can rely on
// both sides being at least 1.
std::optional<HeaderInfo> read_header(std::span<const std::uint8_t> data) {
    auto info = parse_header(data);
    // TurboJPEG reads a stream that ends before its frame as an image of no size.
    if (info && (info->width == 0 || info->height == 0)) return std::nullopt;
    return info;
}

std::uint64_t compression_estimate(std::span<const std::uint8_t> data, bool lossless) {
    constexpr std::uint64_t kSmall = 1u << 20;
    const auto info = read_header(data);
    if (!info) return kSmall + data.size();
    // Widened before multiplying: 70000 × 70000 is 4.9 thousand million, more than 32 bits hold.
    const std::uint64_t pixels = std::uint64_t(info->width) * info->height;
    // The decode step holds the samples, a turned copy and the RGBA array; the
    // encode step holds libwebp's picture and its working buffers, which the
    // lossless encoder makes several times larger than the lossy one.
    const std::uint64_t decode_step = 2 * std::uint64_t(info->bytes_per_pixel) + 4;
    const std::uint64_t encode_step = lossless ? 16 : 6;
    // The two steps follow one another, so the larger counts, not their sum. An 8-bit RGB JPEG of
    // 4000 × 3000 needs 2 * 3 + 4 = 10 bytes a pixel to decode: lossy takes max(10, 6),
    // 120,000,000 bytes, and lossless max(10, 16), 192,000,000, each plus the file and kSmall.
    return kSmall + data.size() + pixels * std::max(decode_step, encode_step);
}

}  // namespace orlinex::image
