// A pasted image's PNG: the toolkit's premultiplied 32-bit words in, straight
// RGB(A) out, read back with libspng.
#include "image/png_encode.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstring>

using namespace orlinex::image;

namespace {

struct Rgba {
    std::vector<std::uint8_t> pixels;  // straight RGBA8
    std::uint8_t color_type = 0;
};

Rgba read_png(const std::vector<std::uint8_t>& png) {
    Rgba out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    out.color_type = ihdr.color_type;
    size_t size = 0;
    EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size), 0);
    out.pixels.resize(size);
    EXPECT_EQ(spng_decode_image(ctx, out.pixels.data(), size, SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    return out;
}

PremultipliedArgb32 image_of(std::uint32_t width, std::uint32_t height, std::size_t stride,
                             const std::vector<std::uint32_t>& words) {
    PremultipliedArgb32 image{width, height, stride, std::vector<std::uint8_t>(stride * height, 0xEE)};
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(image.bytes.data() + y * stride, words.data() + y * width, width * 4);
    return image;
}

TEST(PngEncode, OpaquePixelsGiveAnRgbPngOfTheSameColours) {
    // Rows padded beyond their width, as a toolkit's stride may be.
    auto png = encode_png(image_of(2, 2, 12, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF102030}));
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = read_png(*png);
    EXPECT_EQ(back.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(back.pixels,
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0x10, 0x20, 0x30, 255}));
}

TEST(PngEncode, TranslucentPixelsAreDividedBackByAlpha) {
    // Half-transparent white, a premultiplied quarter red, fully transparent,
    // and a colour above its alpha (invalid input) capped at 255.
    auto png = encode_png(image_of(4, 1, 16, {0x80808080, 0x40400000, 0x00000000, 0x10FF0000}));
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = read_png(*png);
    EXPECT_EQ(back.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(back.pixels, (std::vector<std::uint8_t>{255, 255, 255, 128, 255, 0, 0, 64, 0, 0, 0, 0, 255, 0, 0, 16}));
}

TEST(PngEncode, RefusesABufferSmallerThanItsSize) {
    PremultipliedArgb32 image{4, 4, 16, std::vector<std::uint8_t>(63)};
    EXPECT_FALSE(encode_png(image).ok());
    image.stride = 8;  // narrower than a row
    image.bytes.resize(64);
    EXPECT_FALSE(encode_png(image).ok());
    EXPECT_FALSE(encode_png(PremultipliedArgb32{}).ok());
}

}  // namespace
