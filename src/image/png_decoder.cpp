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

Target choose_target(const spng_ihdr& ihdr, bool has_trns) {
    const bool deep = ihdr.bit_depth == 16;
    const int trns = has_trns ? SPNG_DECODE_TRNS : 0;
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

}  // namespace

Result<Decoded> decode_png(std::span<const std::uint8_t> data, Budget& budget) {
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
    const Target target = choose_target(ihdr, trns_rc == 0);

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

    int orientation = 1;
    spng_exif exif{};
    if (spng_get_exif(ctx.get(), &exif) == 0 && exif.data != nullptr) {
        orientation = exif_orientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
    }
    return Decoded{std::move(*image), orientation};
}

}  // namespace orlinex::image::detail
