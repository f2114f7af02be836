/*
 * Checks how convert_to_rgba turns decoded pixel types into 8-bit RGBA: grey is copied to three
 * channels, missing alpha becomes 255, and 16-bit samples are rounded. A table drives hand-filled
 * images through the conversion, and two further tests feed it real PNG and JPEG decodes.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "image/decode.h"

namespace orlinex::image {
namespace {

struct ConvertCase {
    std::string name;
    DecodedPixelType type;
    // Samples of both depths are held as 16-bit values here; the test narrows them for the 8-bit
    // types, whose entries must stay within 255.
    std::vector<std::uint16_t> samples;  // two pixels
    std::vector<std::uint8_t> rgba;
};

class ConvertToRgba : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertToRgba, FollowsTheTable) {
    const auto& c = GetParam();
    DecodedImage image = DecodedImage::allocate(2, 1, c.type);
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        // An image keeps its samples in the array that matches its depth, so the type decides
        // which one is filled.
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
// The 16-bit values sit around rounding steps: 128 gives 256 / 257 = 0, and 129 gives 257 / 257 =
// 1. Taking just the high byte would fail, as it turns 129 into 0 and 65406 into 255 instead of
// 254.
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
    // Green and blue stay at the two extremes while red varies, so a mix-up of channels would show
    // in the reds.
    for (std::uint16_t red : {0, 128, 129, 32896, 65535}) spec.samples.insert(spec.samples.end(), {red, 0, 65535});
    auto image = decode_image(testing::png_file(spec));
    ASSERT_TRUE(image.ok()) << image.error();
    const auto rgba = convert_to_rgba(*image);
    std::vector<int> reds;
    for (int i = 0; i < 5; ++i) reds.push_back(rgba[i * 4]);
    EXPECT_EQ(reds, (std::vector<int>{0, 0, 1, 128, 255}));
}

// JPEG is lossy, so the test compares the channels with one another and not with the input values.
TEST(ConvertToRgbaFromFile, GreyJpegGivesEqualChannelsAndOpaqueAlpha) {
    testing::Bytes grey;
    for (int i = 0; i < 64; ++i) grey.push_back(static_cast<std::uint8_t>(i * 4));
    auto image = decode_image(testing::jpeg_file(grey, 8, 8, testing::JpegKind::grey));
    ASSERT_TRUE(image.ok()) << image.error();
    const auto rgba = convert_to_rgba(*image);
    // The size is asserted first because the loop indexes four bytes for each of the 64 pixels.
    ASSERT_EQ(rgba.size(), 64u * 4);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(rgba[4 * i], rgba[4 * i + 1]);
        EXPECT_EQ(rgba[4 * i], rgba[4 * i + 2]);
        EXPECT_EQ(rgba[4 * i + 3], 255);
    }
}

}  // namespace
}  // namespace orlinex::image
