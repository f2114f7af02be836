/*
 * Checks that a picture tagged with an Exif orientation comes out of decode_image upright. One
 * picture of four coloured quadrants is wrapped in JPEG, PNG and WebP files, and a table of eight
 * orientations is crossed with those containers to give 24 parameterised cases, which compare the
 * decoded size and corner colours. Separate tests pass tag bytes straight to
 * detail::exif_orientation, decode a JPEG that has no tag, and turn a picture with 16-bit samples.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "image/decode.h"
#include "image/decoders.h"

namespace orlinex::image {
namespace {

using namespace testing;

// The stored picture is 32 × 16 with four quadrants, so that every one of the
// eight orientations puts a different colour in each corner.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
// The sides differ so that orientations 5 to 8, which swap them, also show in the decoded width
// and height.
constexpr int kW = 32, kH = 16;

Bytes quadrants_rgb() {
    Bytes rgb;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Rgb& c = y < kH / 2 ? (x < kW / 2 ? kRed : kGreen) : (x < kW / 2 ? kBlue : kWhite);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    return rgb;
}

struct OrientationCase {
    int orientation;
    bool swaps;
    // Colours of the upright image's corners: top left, top right, bottom left, bottom right.
    std::array<Rgb, 4> corners;
};

// Orientation 6 as an example: the stored picture needs a quarter turn clockwise, so its bottom
// left (blue) moves to the top left and its top left (red) to the top right, giving blue, red,
// white, green.
const OrientationCase kCases[] = {
    {1, false, {kRed, kGreen, kBlue, kWhite}}, {2, false, {kGreen, kRed, kWhite, kBlue}},
    {3, false, {kWhite, kBlue, kGreen, kRed}}, {4, false, {kBlue, kWhite, kRed, kGreen}},
    {5, true, {kRed, kBlue, kGreen, kWhite}},  {6, true, {kBlue, kRed, kWhite, kGreen}},
    {7, true, {kWhite, kGreen, kBlue, kRed}},  {8, true, {kGreen, kWhite, kRed, kBlue}},
};

enum class Container { Jpeg, PngExif, WebPExif };

struct Fixture {
    std::string name;
    Container container;
    OrientationCase c;
};

Bytes file_for(Container container, int orientation) {
    const Bytes rgb = quadrants_rgb();
    switch (container) {
        case Container::Jpeg:
            return with_exif_app1(jpeg_file(rgb, kW, kH, JpegKind::rgb), orientation);
        case Container::PngExif: {
            PngSpec spec{.width = kW, .height = kH, .color_type = 2, .bit_depth = 8};
            spec.samples.assign(rgb.begin(), rgb.end());
            spec.exif = exif_tiff(orientation, /*big_endian=*/false);
            return png_file(spec);
        }
        case Container::WebPExif: {
            Bytes rgba;
            // Alpha is 255 throughout, so the lossless WebP carries the quadrant colours
            // unchanged.
            for (std::size_t i = 0; i < rgb.size(); i += 3)
                rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
            // Here the TIFF data follows the six bytes "Exif" and two zeros, while the PNG case
            // above hands over the bare TIFF block.
            Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
            const Bytes tiff = exif_tiff(orientation);
            exif.insert(exif.end(), tiff.begin(), tiff.end());
            return webp_with_exif(webp_lossless_rgba(rgba, kW, kH), exif);
        }
    }
    return {};
}

class Orientation : public ::testing::TestWithParam<Fixture> {};

TEST_P(Orientation, TurnsTheImageUpright) {
    const auto& [name, container, c] = GetParam();
    auto result = decode_image(file_for(container, c.orientation));
    ASSERT_TRUE(result.ok()) << result.error();
    const DecodedImage& image = *result;
    // A swapped case expects 16 × 32 instead of 32 × 16. The sampling positions below are derived
    // from these upright sizes.
    const std::uint32_t w = c.swaps ? kH : kW, h = c.swaps ? kW : kH;
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    const unsigned ch = channel_count(image.type);
    // Sample two pixels in from each corner, clear of JPEG's block edges.
    const std::uint32_t xs[] = {2, w - 3, 2, w - 3}, ys[] = {2, 2, h - 3, h - 3};
    for (int k = 0; k < 4; ++k) {
        // Rows are tightly packed. For the top right corner of an unswapped picture, x is 29 and y
        // is 2, so the pixel index is 2 * 32 + 29 = 93, times the channel count.
        const std::uint8_t* p = &image.samples8[(std::size_t(ys[k]) * w + xs[k]) * ch];
        // The margin of 12 leaves room for JPEG loss, yet is far below the 255 that separates
        // differing channels of the quadrant colours. An alpha channel, if present, is not
        // compared.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.corners[k][i], 12) << "corner " << k << " channel " << i;
    }
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    for (const auto& c : kCases) {
        const std::string n = std::to_string(c.orientation);
        out.push_back({"Jpeg" + n, Container::Jpeg, c});
        out.push_back({"Png" + n, Container::PngExif, c});
        out.push_back({"WebP" + n, Container::WebPExif, c});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Exif, Orientation, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(OrientationTag, IsReadFromEitherByteOrderAndIgnoredWhenDamaged) {
    EXPECT_EQ(detail::exif_orientation(exif_tiff(6, true)), 6);
    EXPECT_EQ(detail::exif_orientation(exif_tiff(8, false)), 8);
    // Values outside 1 to 8 count as orientation 1, the stored order; 9 and 0 test both ends of
    // the range.
    EXPECT_EQ(detail::exif_orientation(exif_tiff(9, true)), 1);
    EXPECT_EQ(detail::exif_orientation(exif_tiff(0, true)), 1);
    auto cut = exif_tiff(6, true);
    cut.resize(cut.size() - 8);  // the orientation entry's value is gone
    EXPECT_EQ(detail::exif_orientation(cut), 1);
    EXPECT_EQ(detail::exif_orientation({}), 1);
}

TEST(OrientationTag, AbsentTagLeavesTheStoredOrder) {
    const auto result = decode_image(jpeg_file(quadrants_rgb(), kW, kH, JpegKind::rgb));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->width, std::uint32_t(kW));
    EXPECT_EQ(result->height, std::uint32_t(kH));
}

TEST(OrientationTag, TurnsSixteenBitSamplesToo) {
    // 2 × 1 grey+alpha at 16 bits, a quarter turn clockwise: the left pixel
    // ends on top.
    PngSpec spec{.width = 2, .height = 1, .color_type = 4, .bit_depth = 16, .samples = {1000, 2000, 3000, 4000}};
    spec.exif = exif_tiff(6);
    auto result = decode_image(png_file(spec));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->width, 1u);
    EXPECT_EQ(result->height, 2u);
    const auto s = result->samples16.span();
    // A pixel is a grey and alpha pair that must move as one. A turn the wrong way would give
    // 3000, 4000, 1000, 2000, with the same width and height.
    EXPECT_EQ((std::vector<std::uint16_t>(s.begin(), s.end())), (std::vector<std::uint16_t>{1000, 2000, 3000, 4000}));
}

}  // namespace
}  // namespace orlinex::image
