// WebP through libwebp: still files decode straight into our sample array;
// an animation's first frame comes from the animation decoder, composed onto
// the canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

using Demuxer = Handle<WebPDemuxer, WebPDemuxDelete>;
using AnimDecoder = Handle<WebPAnimDecoder, WebPAnimDecoderDelete>;

Error webp_failure(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return fail(std::string(kUnexpectedEnd));
        case VP8_STATUS_OUT_OF_MEMORY:
            return fail(std::string(kMemoryLimitExceeded));
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return unsupported_feature(ImageFormat::WebP, "of this bitstream");
        case VP8_STATUS_INVALID_PARAM:
            return format_error(ImageFormat::WebP, "invalid parameter");
        default:
            return format_error(ImageFormat::WebP, "bitstream error");
    }
}

// The payload of the first `fourcc` chunk of an extended (VP8X) file that
// announces it with `flag`, handed to `use` while the demuxer holds it.
template <typename Use>
void with_extended_chunk(const WebPData& data, std::uint8_t flag, const char* fourcc, Use use) {
    if (data.size < 21 || std::memcmp(data.bytes + 12, "VP8X", 4) != 0 || (data.bytes[20] & flag) == 0) return;
    Demuxer demux(WebPDemux(&data));
    if (!demux) return;
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux.get(), fourcc, 1, &chunk))
        use(std::span<const std::uint8_t>(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
}

// Orientation of an EXIF chunk, which only an extended file can carry.
int orientation_of(const WebPData& data) {
    int orientation = 1;
    with_extended_chunk(data, 0x08, "EXIF",
                        [&](std::span<const std::uint8_t> exif) { orientation = exif_orientation(exif); });
    return orientation;
}

}  // namespace

std::span<const std::uint8_t> webp_exif(std::span<const std::uint8_t> bytes) {
    // The demuxer points into the file, so the chunk outlives it.
    std::span<const std::uint8_t> exif;
    with_extended_chunk(WebPData{bytes.data(), bytes.size()}, 0x08, "EXIF",
                        [&](std::span<const std::uint8_t> chunk) { exif = chunk; });
    return exif;
}

namespace {

Status decode_still(const WebPData& data, DecodedImage& image) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail(std::string(kMemoryLimitExceeded));
    const bool alpha = image.type == DecodedPixelType::rgba8;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.samples8.data();
    config.output.u.RGBA.stride = static_cast<int>(image.width * (alpha ? 4 : 3));
    config.output.u.RGBA.size = image.samples8.size();
    const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return webp_failure(status);
    return ok_status();
}

Status decode_first_frame(const WebPData& data, DecodedImage& image) {
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    { Demuxer probe(WebPDemuxPartial(&data, &state)); }
    if (state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER) {
        return fail(std::string(kUnexpectedEnd));
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail(std::string(kMemoryLimitExceeded));
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    AnimDecoder decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return format_error(ImageFormat::WebP, "invalid animation");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
        info.canvas_height != image.height) {
        return format_error(ImageFormat::WebP, "invalid animation");
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) {
        return format_error(ImageFormat::WebP, "the first frame cannot be decoded");
    }
    const std::size_t pixels = std::size_t(image.width) * image.height;
    std::uint8_t* out = image.samples8.data();
    if (image.type == DecodedPixelType::rgba8) {
        std::memcpy(out, canvas, pixels * 4);
    } else {
        for (std::size_t i = 0; i < pixels; ++i) {
            out[3 * i] = canvas[4 * i];
            out[3 * i + 1] = canvas[4 * i + 1];
            out[3 * i + 2] = canvas[4 * i + 2];
        }
    }
    return ok_status();
}

}  // namespace

std::vector<std::uint8_t> webp_profile(std::span<const std::uint8_t> bytes, Budget& budget) {
    std::vector<std::uint8_t> icc;
    with_extended_chunk({bytes.data(), bytes.size()}, 0x20, "ICCP",
                        [&](std::span<const std::uint8_t> profile) { icc = copy_profile(profile, budget); });
    return icc;
}

Result<Decoded> decode_webp(std::span<const std::uint8_t> bytes, Budget& budget, const Request& request) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPBitstreamFeatures features;
    if (VP8StatusCode status = WebPGetFeatures(data.bytes, data.size, &features); status != VP8_STATUS_OK) {
        return webp_failure(status);
    }
    if (features.width <= 0 || features.height <= 0) return format_error(ImageFormat::WebP, "invalid canvas size");
    const auto w = static_cast<std::uint32_t>(features.width);
    const auto h = static_cast<std::uint32_t>(features.height);
    // An animation's canvas starts transparent, and a first frame smaller than
    // the canvas leaves some of it so even when no frame has alpha: it is
    // always delivered with its alpha, which the encoder drops again when
    // every pixel turns out opaque.
    std::vector<std::uint8_t> icc;
    if (request.profile) icc = webp_profile(bytes, budget);
    const bool alpha =
        features.has_alpha || features.has_animation || (request.rgba8_for(w, h) && !converts(icc, ColourSpace::rgb));
    auto image = allocate_within(budget, w, h, alpha ? DecodedPixelType::rgba8 : DecodedPixelType::rgb8);
    if (!image) return std::move(image).take_error();

    // The animation decoder keeps two canvases; the lossless decoder one
    // ARGB array of the whole image.
    const std::uint64_t canvas = std::uint64_t(w) * h * 4;
    const std::uint64_t working = features.has_animation ? 2 * canvas : features.format == 2 ? canvas : 0;
    if (!budget.take(working)) return fail(std::string(kMemoryLimitExceeded));

    const Status decoded = features.has_animation ? decode_first_frame(data, *image) : decode_still(data, *image);
    if (!decoded) return Error{decoded.error()};
    Decoded result;
    result.image = std::move(*image);
    result.orientation = orientation_of(data);
    result.icc = std::move(icc);
    return result;
}

}  // namespace orlinex::image::detail
