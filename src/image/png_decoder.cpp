// PNG through libspng: it reports errors as return codes (no longjmp), checks
// chunk sizes and CRCs, and has been fuzzed; it is also faster than libpng.
#include <spng.h>

#include <cstring>

#include "core/handle.h"
#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

using SpngContext = Handle<spng_ctx, spng_ctx_free>;

// How libspng should deliver an image, and what it then holds.
struct Target {
    int format;
    int flags;
    DecodedPixelType type;
};

Target choose_target(const spng_ihdr& ihdr, bool has_trns, bool rgba8) {
    const bool deep = ihdr.bit_depth == 16;
    const int trns = has_trns ? SPNG_DECODE_TRNS : 0;
    // libspng expands every 8-bit-or-less colour type to RGBA itself, the same
    // way the stored layouts are expanded afterwards, without a second array.
    if (rgba8 && !deep) return Target{SPNG_FMT_RGBA8, trns, DecodedPixelType::rgba8};
    switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            if (deep) {
                return has_trns ? Target{SPNG_FMT_GA16, trns, DecodedPixelType::grey_alpha16}
                                : Target{SPNG_FMT_PNG, 0, DecodedPixelType::grey16};
            }
            return has_trns ? Target{SPNG_FMT_GA8, trns, DecodedPixelType::grey_alpha8}
                            : Target{SPNG_FMT_G8, 0, DecodedPixelType::grey8};
        case SPNG_COLOR_TYPE_TRUECOLOR:
            if (deep) {
                return has_trns ? Target{SPNG_FMT_RGBA16, trns, DecodedPixelType::rgba16}
                                : Target{SPNG_FMT_PNG, 0, DecodedPixelType::rgb16};
            }
            return has_trns ? Target{SPNG_FMT_RGBA8, trns, DecodedPixelType::rgba8}
                            : Target{SPNG_FMT_RGB8, 0, DecodedPixelType::rgb8};
        case SPNG_COLOR_TYPE_INDEXED:
            return has_trns ? Target{SPNG_FMT_RGBA8, trns, DecodedPixelType::rgba8}
                            : Target{SPNG_FMT_RGB8, 0, DecodedPixelType::rgb8};
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            // The file's own layout already is grey+alpha, at 8 or 16 bits.
            return Target{SPNG_FMT_PNG, 0, deep ? DecodedPixelType::grey_alpha16 : DecodedPixelType::grey_alpha8};
        default:  // SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
            return deep ? Target{SPNG_FMT_RGBA16, 0, DecodedPixelType::rgba16}
                        : Target{SPNG_FMT_RGBA8, 0, DecodedPixelType::rgba8};
    }
}

Error spng_failure(int code) {
    switch (code) {
        case SPNG_IO_EOF:
        case SPNG_IO_ERROR:
            return fail(std::string(kUnexpectedEnd));
        case SPNG_EMEM:
            return fail(std::string(kMemoryLimitExceeded));
        case SPNG_EUSER_WIDTH:
        case SPNG_EUSER_HEIGHT:
            return fail(std::string(kImageSizeExceedsLimit));
        case SPNG_ECHUNK_LIMITS:
            return fail(std::string(kMemoryLimitExceeded));
        default:
            return format_error(ImageFormat::Png, spng_strerror(code));
    }
}

// The iCCP profile, already inflated by libspng within the chunk limits. An
// sRGB chunk says sRGB whatever else the file holds; a damaged or oversized
// profile is passed over like a missing one.
std::vector<std::uint8_t> embedded_profile(spng_ctx* ctx, Budget& budget) {
    std::uint8_t rendering_intent = 0;
    if (spng_get_srgb(ctx, &rendering_intent) == 0) return {};
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) != 0 || iccp.profile == nullptr) return {};
    return copy_profile({reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len}, budget);
}

}  // namespace

std::vector<std::uint8_t> png_profile(std::span<const std::uint8_t> data, Budget& budget) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return {};
    spng_set_png_buffer(ctx.get(), data.data(), data.size());
    spng_set_chunk_limits(ctx.get(), DECODE_ALLOC_LIMIT, DECODE_ALLOC_LIMIT);
    return embedded_profile(ctx.get(), budget);
}

Result<Decoded> decode_png(std::span<const std::uint8_t> data, Budget& budget, const Request& request) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return fail(std::string(kMemoryLimitExceeded));
    spng_set_png_buffer(ctx.get(), data.data(), data.size());
    // Chunks read before the header is judged may take the whole budget; once
    // the sample array is taken, later chunks get only what is left.
    spng_set_chunk_limits(ctx.get(), DECODE_ALLOC_LIMIT, DECODE_ALLOC_LIMIT);

    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) return spng_failure(rc);
    spng_trns trns{};
    const int trns_rc = spng_get_trns(ctx.get(), &trns);
    if (trns_rc != 0 && trns_rc != SPNG_ECHUNKAVAIL) return spng_failure(trns_rc);
    Decoded decoded;
    const bool grey =
        ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    decoded.space = grey ? ColourSpace::grey : ColourSpace::rgb;
    if (request.profile) decoded.icc = embedded_profile(ctx.get(), budget);
    const bool rgba8 = request.rgba8_for(ihdr.width, ihdr.height) && !converts(decoded.icc, decoded.space);
    const Target target = choose_target(ihdr, trns_rc == 0, rgba8);

    auto image = allocate_within(budget, ihdr.width, ihdr.height, target.type);
    if (!image) return std::move(image).take_error();
    // Ancillary chunks may keep at most what is left of the budget.
    const std::size_t left = static_cast<std::size_t>(budget.remaining());
    spng_set_chunk_limits(ctx.get(), left, left);

    std::size_t expected = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), target.format, &expected); rc != 0) return spng_failure(rc);
    void* out = is_16_bit(target.type) ? static_cast<void*>(image->samples16.data())
                                       : static_cast<void*>(image->samples8.data());
    const std::size_t out_len = is_16_bit(target.type) ? image->samples16.size() * 2 : image->samples8.size();
    if (expected != out_len) return format_error(ImageFormat::Png, "unexpected decoded image size");
    if (int rc = spng_decode_image(ctx.get(), out, out_len, target.format, target.flags); rc != 0) {
        return spng_failure(rc);
    }

    spng_exif exif{};
    if (spng_get_exif(ctx.get(), &exif) == 0 && exif.data != nullptr) {
        decoded.orientation = exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
    }
    decoded.image = std::move(*image);
    return decoded;
}

std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> data) {
    // A walk over the chunk headers: libspng hands out eXIf only after the
    // whole image is decoded, and this is asked before or without a decode.
    std::size_t pos = 8;  // after the signature
    while (pos + 12 <= data.size()) {
        const std::size_t length = std::size_t(data[pos]) << 24 | std::size_t(data[pos + 1]) << 16 |
                                   std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length > data.size() - pos - 12) break;
        const auto type = data.subspan(pos + 4, 4);
        if (std::memcmp(type.data(), "eXIf", 4) == 0) return data.subspan(pos + 8, length);
        if (std::memcmp(type.data(), "IEND", 4) == 0) break;
        pos += 12 + length;
    }
    return {};
}

}  // namespace orlinex::image::detail
