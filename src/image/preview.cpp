#include "image/preview.h"

#include <spng.h>

#include <cstdlib>

#include "core/handle.h"
#include "image/decode.h"

namespace orlinex::image {
namespace {

using SpngContext = Handle<spng_ctx, spng_ctx_free>;

}  // namespace

bool needs_preview(std::span<const std::uint8_t> head) {
    const auto format = detect_format(head);
    // WebKit shows AVIF itself, but not with every container transformation
    // and colour description our decoder applies; both formats come from it.
    return format == ImageFormat::Heif || format == ImageFormat::Avif;
}

Result<std::string> source_preview(std::span<const std::uint8_t> file) {
    auto decoded = decode_image(file, {.rgba8 = true, .to_srgb = true, .opaque_rgb8 = true});
    if (!decoded) return std::move(decoded).take_error();
    const std::uint32_t width = decoded->width, height = decoded->height;
    // 16-bit images and any other layout are reduced to RGBA first.
    SampleArray<std::uint8_t> converted;
    const bool rgb = decoded->type == DecodedPixelType::rgb8;
    const bool direct = rgb || decoded->type == DecodedPixelType::rgba8;
    if (!direct) converted = convert_to_rgba(*decoded);
    const SampleArray<std::uint8_t>& samples = direct ? decoded->samples8 : converted;

    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail("out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Made for one look in the compare view: speed matters, size hardly.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0)
        return fail(std::string("PNG encoding failed: ") + spng_strerror(e));
    if (int e = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        e != 0) {
        return fail(std::string("PNG encoding failed: ") + spng_strerror(e));
    }
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx.get(), &size, &error);
    if (png == nullptr) return fail(std::string("PNG encoding failed: ") + spng_strerror(error));
    std::string out(static_cast<const char*>(png), size);
    std::free(png);
    return out;
}

}  // namespace orlinex::image
