#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures.h"
#include "image/decode.h"

namespace orlinex::image {
namespace {

struct ConvertCase {
    std::string name;
    DecodedPixelType type;
    std::vector<std::uint16_t> samples;  // two pixels
    std::vector<std::uint8_t> rgba;
};

class ConvertToRgba : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertToRgba, FollowsTheTable) {
    const auto& c = GetParam();
    DecodedImage image = DecodedImage::allocate(2, 1, c.type);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        if (is_16_bit(c.type)) {
            image.samples16[i] = c.samples[i];
        } else {
            image.samples8[i] = static_cast<std::uint8_t>(c.samples[i]);
        }
    }
    const auto rgba = convert_to_rgba(image);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.span().begin(), rgba.span().end()), c.rgba);
}

using T = DecodedPixelType;
INSTANTIATE_TEST_SUITE_P(
    Types, ConvertToRgba,
    ::testing::Values(
        ConvertCase{"Rgba8", T::rgba8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        ConvertCase{"Rgb8", T::rgb8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
        ConvertCase{"GreyAlpha8", T::grey_alpha8, {9, 0, 200, 100}, {9, 9, 9, 0, 200, 200, 200, 100}},
        ConvertCase{"Grey8", T::grey8, {0, 77}, {0, 0, 0, 255, 77, 77, 77, 255}},
        // 16-bit samples round to the nearest 8-bit value: (v + 128) / 257.
        ConvertCase{"Rgba16", T::rgba16, {0, 128, 129, 32896, 65535, 257, 256, 383}, {0, 0, 1, 128, 255, 1, 1, 1}},
        ConvertCase{"Rgb16", T::rgb16, {0, 128, 129, 32896, 65535, 65406}, {0, 0, 1, 255, 128, 255, 254, 255}},
        ConvertCase{"GreyAlpha16", T::grey_alpha16, {32896, 0, 65535, 129}, {128, 128, 128, 0, 255, 255, 255, 1}},
        ConvertCase{"Grey16", T::grey16, {128, 129}, {0, 0, 0, 255, 1, 1, 1, 255}}),
    [](const auto& info) { return info.param.name; });

TEST(ConvertToRgbaFromFile, SixteenBitPngRedReducesAsRounded) {
    testing::PngSpec spec{.width = 5, .height = 1, .color_type = 2, .bit_depth = 16};
    for (std::uint16_t red : {0, 128, 129, 32896, 65535}) spec.samples.insert(spec.samples.end(), {red, 0, 65535});
    auto image = decode_image(testing::png_file(spec));
    ASSERT_TRUE(image.ok()) << image.error();
    const auto rgba = convert_to_rgba(*image);
    std::vector<int> reds;
    for (int i = 0; i < 5; ++i) reds.push_back(rgba[i * 4]);
    EXPECT_EQ(reds, (std::vector<int>{0, 0, 1, 128, 255}));
}

TEST(ConvertToRgbaFromFile, GreyJpegGivesEqualChannelsAndOpaqueAlpha) {
    testing::Bytes grey;
    for (int i = 0; i < 64; ++i) grey.push_back(static_cast<std::uint8_t>(i * 4));
    auto image = decode_image(testing::jpeg_file(grey, 8, 8, testing::JpegKind::grey));
    ASSERT_TRUE(image.ok()) << image.error();
    const auto rgba = convert_to_rgba(*image);
    ASSERT_EQ(rgba.size(), 64u * 4);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(rgba[4 * i], rgba[4 * i + 1]);
        EXPECT_EQ(rgba[4 * i], rgba[4 * i + 2]);
        EXPECT_EQ(rgba[4 * i + 3], 255);
    }
}

// ---------------------------------------------------------------------------
// Decoding straight into RGBA gives exactly the stored layout's conversion.

struct StraightCase {
    std::string name;
    testing::Bytes file;
};

class StraightToRgba : public ::testing::TestWithParam<StraightCase> {};

TEST_P(StraightToRgba, MatchesTheConvertedStoredLayout) {
    auto stored = decode_image(GetParam().file);
    ASSERT_TRUE(stored.ok()) << stored.error();
    auto straight = decode_image(GetParam().file, {.rgba8 = true});
    ASSERT_TRUE(straight.ok()) << straight.error();
    EXPECT_EQ(straight->type, is_16_bit(stored->type) ? stored->type : DecodedPixelType::rgba8);
    EXPECT_EQ(straight->width, stored->width);
    EXPECT_EQ(straight->height, stored->height);
    const auto expected = convert_to_rgba(*stored);
    const auto got = convert_to_rgba(*straight);
    EXPECT_TRUE(std::equal(expected.span().begin(), expected.span().end(), got.span().begin(), got.span().end()));
}

// A 9 × 7 picture with every sample different, in `channels` channels.
testing::Bytes busy(int channels, int w = 9, int h = 7) {
    testing::Bytes out;
    for (int i = 0; i < w * h * channels; ++i) out.push_back(static_cast<std::uint8_t>((i * 53 + 17) % 256));
    return out;
}

testing::PngSpec busy_png(int color_type, int depth, testing::Bytes trns = {}, bool interlaced = false) {
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    testing::PngSpec spec{
        .width = 9, .height = 7, .color_type = color_type, .bit_depth = depth, .trns = trns, .interlaced = interlaced};
    const int max = (1 << depth) - 1;
    for (int i = 0; i < 9 * 7 * kChannels[color_type]; ++i)
        spec.samples.push_back(static_cast<std::uint16_t>((i * 40503 + 7) % (max + 1)));
    if (color_type == 3) {
        for (int i = 0; i <= max; ++i)
            spec.palette.push_back({std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3)});
    }
    return spec;
}

std::vector<StraightCase> straight_cases() {
    using testing::JpegKind;
    std::vector<StraightCase> cases;
    for (int depth : {1, 2, 4, 8, 16}) {
        const std::string d = std::to_string(depth);
        cases.push_back({"Grey" + d, png_file(busy_png(0, depth))});
        cases.push_back({"Grey" + d + "Trns", png_file(busy_png(0, depth, {0, 1}))});
        if (depth <= 8) cases.push_back({"Palette" + d, png_file(busy_png(3, depth))});
        if (depth <= 8) cases.push_back({"Palette" + d + "Trns", png_file(busy_png(3, depth, {0, 128, 255}))});
        if (depth < 8) continue;
        cases.push_back({"Rgb" + d, png_file(busy_png(2, depth))});
        cases.push_back({"Rgb" + d + "Trns", png_file(busy_png(2, depth, {0, 17, 0, 70, 0, 123}))});
        cases.push_back({"GreyAlpha" + d, png_file(busy_png(4, depth))});
        cases.push_back({"Rgba" + d, png_file(busy_png(6, depth))});
        cases.push_back({"Rgba" + d + "Interlaced", png_file(busy_png(6, depth, {}, true))});
    }
    auto turned = busy_png(2, 8);
    turned.exif = testing::exif_tiff(6);
    cases.push_back({"RgbTurned", png_file(turned)});
    cases.push_back({"JpegGrey", testing::jpeg_file(busy(1), 9, 7, JpegKind::grey)});
    cases.push_back({"JpegRgb", testing::jpeg_file(busy(3), 9, 7, JpegKind::rgb)});
    cases.push_back({"JpegCmyk", testing::jpeg_file(busy(4), 9, 7, JpegKind::cmyk)});
    cases.push_back({"JpegTurned", testing::with_exif_app1(testing::jpeg_file(busy(3), 9, 7, JpegKind::rgb), 8)});
    cases.push_back({"WebPLossy", testing::webp_lossy_rgb(busy(3, 32, 24), 32, 24)});
    cases.push_back({"WebPLossless", testing::webp_lossless_rgba(busy(4), 9, 7)});
    cases.push_back({"WebPAnimation", testing::webp_animation({busy(4), busy(4)}, 9, 7)});
    testing::GifFrame frame{.left = 1,
                            .top = 2,
                            .width = 4,
                            .height = 3,
                            .indices = {0, 1, 2, 1, 2, 0, 1, 2, 0, 0, 1, 1},
                            .transparent = 2};
    cases.push_back({"Gif", testing::gif_file(9, 7, {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}}, {frame})});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, StraightToRgba, ::testing::ValuesIn(straight_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orlinex::image
