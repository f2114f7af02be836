/*
 * Checks the figures used to judge the memory cost of a compression before it runs: what
 * read_header takes from a file's first bytes, and what compression_estimate makes of them. Bounds
 * are used for the estimate instead of exact values, which leaves room to tune it. A last test
 * compresses one image with and without spare processors and requires identical output.
 */
#include "image/estimate.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/compress.h"

namespace orlinex::image {
namespace {

using namespace testing;

TEST(Estimate, HeadersOfEveryFormat) {
    // These 24 pixels feed both the JPEG and the lossy WebP case, so their sizes must stay 6 by 4.
    const Bytes rgb = filled(6 * 4, {10, 20, 30});
    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t width, height;
        unsigned bytes_per_pixel;
        bool alpha;
    } cases[] = {
        {"RGB PNG", png_header_file(8000, 6000, 2, 8), 8000, 6000, 3, false},
        {"16-bit RGBA PNG", png_header_file(300, 200, 6, 16), 300, 200, 8, true},
        {"grey PNG", png_header_file(7, 9, 0, 8), 7, 9, 1, false},
        {"palette PNG", png_header_file(7, 9, 3, 8), 7, 9, 4, true},
        {"RGB JPEG", jpeg_file(rgb, 6, 4, JpegKind::rgb), 6, 4, 3, false},
        {"grey JPEG", jpeg_file(filled(6 * 4, {9}), 6, 4, JpegKind::grey), 6, 4, 1, false},
        {"GIF", gif_file(120, 90, {{0, 0, 0}, {255, 255, 255}}, {{0, 0, 1, 1, {1}}}), 120, 90, 4, true},
        {"lossy WebP", webp_lossy_rgb(rgb, 6, 4), 6, 4, 4, false},
        {"lossless WebP with alpha", webp_lossless_rgba(filled(6 * 4, {1, 2, 3, 4}), 6, 4), 6, 4, 4, true},
    };
    for (const auto& c : cases) {
        auto info = read_header(c.file);
        // Stops before the result is dereferenced; the label tells which case failed.
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->width, c.width) << c.what;
        EXPECT_EQ(info->height, c.height) << c.what;
        EXPECT_EQ(info->bytes_per_pixel, c.bytes_per_pixel) << c.what;
        EXPECT_EQ(info->alpha, c.alpha) << c.what;
    }
}

TEST(Estimate, UnreadableHeadersAreChargedLittle) {
    const Bytes cases[] = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0},  // cut inside the header
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0},                 // a JPEG without a frame
        {'B', 'M', 0, 0},                                     // known, but not decoded
    };
    for (const auto& file : cases) {
        EXPECT_FALSE(read_header(file)) << file.size() << " bytes";
        // Without a readable header there is no pixel count to charge for, so the estimate may be
        // at most 1 MiB plus the size of the file: 1,048,581 bytes for the five-byte one.
        EXPECT_LE(compression_estimate(file, false), (1u << 20) + file.size());
    }
}

TEST(Estimate, GrowsWithThePixelsAndCoversTheDecodeSteps) {
    // An 8000 × 8000 JPEG: samples (3 bytes), a turned copy and RGBA (4 bytes)
    // per pixel before the encoder starts.
    const Bytes big = png_header_file(8000, 8000, 2, 8);
    // 64,000,000 pixels. The three steps need 3 + 3 + 4 = 10 bytes for each, so the estimate must
    // lie from 640,000,000 up to but not including 768,000,000 bytes.
    const std::uint64_t pixels = 8000ull * 8000;
    EXPECT_GE(compression_estimate(big, false), pixels * 10);
    EXPECT_LT(compression_estimate(big, false), pixels * 12);
    EXPECT_GT(compression_estimate(big, true), compression_estimate(big, false));
    // A 10,000-pixel image must stay under 2 MiB, so a fixed share in the estimate cannot grow
    // large unnoticed.
    EXPECT_LT(compression_estimate(png_header_file(100, 100, 2, 8), false), 2u << 20);
}

// libwebp's own thread changes when the work is done, not what it writes.
TEST(Estimate, EncoderThreadWritesTheSameBytes) {
    Bytes rgba;
    // Each channel follows a different pattern, and the largest values, 254, 190, 127 and 222, fit
    // in a byte without wrapping. Alpha varies as well, so the encoder has real work in all four
    // channels.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            rgba.insert(rgba.end(),
                        {std::uint8_t(x * 2), std::uint8_t(y * 2), std::uint8_t(x ^ y), std::uint8_t(x + y)});
    const Bytes file = webp_lossless_rgba(rgba, 128, 96);
    for (bool lossless : {false, true}) {
        const auto one = CompressSettings::from({.lossless = lossless});
        // A copy, so that spare_processors is the only setting that differs between the two runs.
        auto two = one;
        two.spare_processors = true;
        auto a = compress_image(file, one);
        auto b = compress_image(file, two);
        // Both results must exist before their bytes are compared.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->bytes, b->bytes) << (lossless ? "lossless" : "lossy");
    }
}

}  // namespace
}  // namespace orlinex::image
