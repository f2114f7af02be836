/*
 * Builds a PNG in memory from premultiplied pixels. `encode_png` checks the buffer against its
 * stated size, scans for transparency to choose RGB or RGBA, writes tightly packed rows with the
 * alpha divided out, and has libspng encode them. Failures come back as error results with a
 * common prefix.
 */
#include "image/png_encode.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/handle.h"

namespace orlinex::image {
namespace {

using SpngContext = Handle<spng_ctx, spng_ctx_free>;
using MallocBuffer = Handle<void, std::free>;

Error spng_failure(int code) {
    return fail(std::string("PNG encoding failed: ") + spng_strerror(code));
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const PremultipliedArgb32& pixels) {
    // Widened before multiplying, as width × 4 can exceed 32 bits.
    const std::uint64_t row_bytes = std::uint64_t{pixels.width} * 4;
    // Zero height is ruled out before height - 1 is computed. The last row needs no padding: width
    // 2, height 3 and stride 12 require 12 × 2 + 8 = 32 bytes.
    if (pixels.width == 0 || pixels.height == 0 || pixels.stride < row_bytes ||
        pixels.bytes.size() < pixels.stride * (pixels.height - 1) + row_bytes) {
        return fail("PNG encoding failed: the pixel buffer does not match its size");
    }
    auto pixel = [&pixels](std::uint32_t x, std::uint32_t y) {
        std::uint32_t word;
        // Copied rather than read through a cast pointer, since neither the data nor the stride is
        // required to be aligned to 4 bytes.
        std::memcpy(&word, pixels.bytes.data() + y * pixels.stride + std::size_t{x} * 4, 4);
        return word;
    };
    // Straight RGB(A) rows, in one buffer: libspng encodes a whole image at once.
    bool opaque = true;
    for (std::uint32_t y = 0; y < pixels.height && opaque; ++y) {
        for (std::uint32_t x = 0; x < pixels.width; ++x) {
            if ((pixel(x, y) >> 24) != 255) {
                opaque = false;
                break;
            }
        }
    }
    const unsigned channels = opaque ? 3 : 4;
    std::vector<std::uint8_t> rows(std::size_t{pixels.width} * channels * pixels.height);
    std::uint8_t* out = rows.data();
    for (std::uint32_t y = 0; y < pixels.height; ++y) {
        for (std::uint32_t x = 0; x < pixels.width; ++x, out += channels) {
            const std::uint32_t word = pixel(x, y);
            const unsigned a = word >> 24;
            const unsigned r = (word >> 16) & 255, g = (word >> 8) & 255, b = word & 255;
            // Alpha 255 needs no division, and alpha 0 must not reach it.
            if (a == 255 || a == 0) {
                out[0] = static_cast<std::uint8_t>(r);
                out[1] = static_cast<std::uint8_t>(g);
                out[2] = static_cast<std::uint8_t>(b);
            } else {
                // Rounded division by alpha, capped: a premultiplied colour is
                // never above its alpha in valid input, but input is not trusted.
                auto unpremultiply = [a](unsigned c) {
                    // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) /
                    // 128 = 128. Colour 200 at the same alpha would give 398 and is capped at 255.
                    const unsigned v = (c * 255 + a / 2) / a;
                    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
                };
                out[0] = unpremultiply(r);
                out[1] = unpremultiply(g);
                out[2] = unpremultiply(b);
            }
            if (channels == 4) out[3] = static_cast<std::uint8_t>(a);
        }
    }

    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return fail("PNG encoding failed: out of memory");
    // Each later step runs only while `code` is 0, so the first failure is the one reported.
    int code = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = pixels.width;
    ihdr.height = pixels.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (code == 0) code = spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG says the rows already have the header's layout, so `channels` and `color_type`
    // must both follow `opaque`. Finalizing completes the PNG, which has to happen before its
    // buffer is fetched.
    if (code == 0) code = spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (code != 0) return spng_failure(code);
    std::size_t size = 0;
    // The caller owns this buffer and must release it with free; the handle does so after the
    // bytes are copied into the returned vector.
    MallocBuffer png(spng_get_png_buffer(ctx.get(), &size, &code));
    if (!png) return spng_failure(code);
    const auto* begin = static_cast<const std::uint8_t*>(png.get());
    return std::vector<std::uint8_t>(begin, begin + size);
}

}  // namespace orlinex::image
