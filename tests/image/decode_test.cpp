/*
 * Builds small image files in memory with the fixture encoders, decodes them through decode_image,
 * and checks size, pixel type and samples or the exact error text. Cases expected to decode mostly
 * go through decoded and samples, cases expected to fail through error_of, so a test body is
 * little more than an input and its outcome. Parameterised suites cover PNG layouts, header
 * budgets, JPEG colour models and malformed files; single tests cover behaviour that one input
 * shows. Several inputs start as a valid file and have bytes overwritten, inserted or cut off, so
 * those tests depend on the byte layout the fixtures write.
 */
#include "image/decode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fixtures.h"

namespace orlinex::image {
namespace {

using namespace testing;
using T = DecodedPixelType;

// All samples of an image, widened, in order.
std::vector<std::uint16_t> samples(const DecodedImage& image) {
    // Only the array that matches the pixel type is read. Widening both to 16 bits lets one
    // expected vector serve 8-bit and 16-bit images alike.
    if (is_16_bit(image.type)) return {image.samples16.span().begin(), image.samples16.span().end()};
    return {image.samples8.span().begin(), image.samples8.span().end()};
}

// A refused file is recorded as a test failure together with its error text, and an empty image is
// returned so the caller can go on. Tests that index into the samples therefore assert the type or
// size first when a wrong layout would put the index out of range.
DecodedImage decoded(const Bytes& file) {
    auto result = decode_image(file);
    if (!result) ADD_FAILURE() << result.error();
    return result ? std::move(*result) : DecodedImage{};
}

// A file that decodes gives the marker "<decoded>", which none of the expected texts equals. An
// unexpected success thus shows up as an ordinary mismatch instead of a call to error() on a good
// result.
std::string error_of(const Bytes& file) {
    auto result = decode_image(file);
    return result ? std::string("<decoded>") : result.error();
}

// ---------------------------------------------------------------------------
// PNG: every colour type and bit depth, and what tRNS turns into.

struct PngCase {
    std::string name;
    PngSpec spec;  // two pixels, one row
    T type;
    // Channels are interleaved, pixel after pixel, in the order of the pixel type: two grey-alpha
    // pixels make four numbers, grey, alpha, grey, alpha.
    std::vector<std::uint16_t> expected;
};

class PngLayouts : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngLayouts, DecodeToTheirPixelType) {
    const auto& c = GetParam();
    // The parameter is const, so the spec is copied before the size is set. The cases leave width
    // and height out because this test fixes them at 2 by 1.
    PngSpec spec = c.spec;
    spec.width = 2;
    spec.height = 1;
    const auto image = decoded(png_file(spec));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.type, c.type);
    EXPECT_EQ(samples(image), c.expected);
}

// Three entries are enough for the 2, 4 and 8 bit cases. A 1-bit index can reach only two, so
// Palette1 passes just the first two.
const std::vector<Rgb> kPalette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// Narrow grey is scaled by 255 over its largest value: a 2-bit 1 gives 1 * 255 / 3 = 85, and a
// 4-bit 5 gives 5 * 255 / 15 = 85. For grey and RGB, tRNS holds one colour as big-endian 16-bit
// values, so {1, 44} is 1 * 256 + 44 = 300; the pixel equal to it gets alpha 0 and the other gets
// full alpha. The last argument turns the case name into the test name, so names must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Png, PngLayouts,
    ::testing::Values(
        // Grey below 8 bits widens to the full byte range.
        PngCase{"Grey1", {.color_type = 0, .bit_depth = 1, .samples = {0, 1}}, T::grey8, {0, 255}},
        PngCase{"Grey2", {.color_type = 0, .bit_depth = 2, .samples = {1, 3}}, T::grey8, {85, 255}},
        PngCase{"Grey4", {.color_type = 0, .bit_depth = 4, .samples = {5, 15}}, T::grey8, {85, 255}},
        PngCase{"Grey8", {.color_type = 0, .bit_depth = 8, .samples = {7, 200}}, T::grey8, {7, 200}},
        PngCase{"Grey16", {.color_type = 0, .bit_depth = 16, .samples = {0x1234, 0xFFFE}}, T::grey16, {0x1234, 0xFFFE}},
        // tRNS on grey or RGB becomes an alpha channel.
        PngCase{"Grey2Trns",
                {.color_type = 0, .bit_depth = 2, .samples = {1, 2}, .trns = {0, 2}},
                T::grey_alpha8,
                {85, 255, 170, 0}},
        PngCase{"Grey8Trns",
                {.color_type = 0, .bit_depth = 8, .samples = {7, 200}, .trns = {0, 7}},
                T::grey_alpha8,
                {7, 0, 200, 255}},
        PngCase{"Grey16Trns",
                {.color_type = 0, .bit_depth = 16, .samples = {300, 301}, .trns = {1, 44}},
                T::grey_alpha16,
                {300, 0, 301, 65535}},
        PngCase{"Rgb8", {.color_type = 2, .bit_depth = 8, .samples = {1, 2, 3, 4, 5, 6}}, T::rgb8, {1, 2, 3, 4, 5, 6}},
        PngCase{"Rgb8Trns",
                {.color_type = 2, .bit_depth = 8, .samples = {1, 2, 3, 4, 5, 6}, .trns = {0, 4, 0, 5, 0, 6}},
                T::rgba8,
                {1, 2, 3, 255, 4, 5, 6, 0}},
        PngCase{"Rgb16",
                {.color_type = 2, .bit_depth = 16, .samples = {1, 2, 3, 60000, 5, 6}},
                T::rgb16,
                {1, 2, 3, 60000, 5, 6}},
        PngCase{"Rgb16Trns",
                {.color_type = 2, .bit_depth = 16, .samples = {1, 2, 3, 60000, 5, 6}, .trns = {0, 1, 0, 2, 0, 3}},
                T::rgba16,
                {1, 2, 3, 0, 60000, 5, 6, 65535}},
        // A palette becomes RGB, or RGBA when tRNS gives entries alpha;
        // entries past the end of tRNS are opaque.
        PngCase{"Palette1",
                {.color_type = 3, .bit_depth = 1, .samples = {1, 0}, .palette = {kPalette[0], kPalette[1]}},
                T::rgb8,
                {40, 50, 60, 10, 20, 30}},
        PngCase{"Palette2",
                {.color_type = 3, .bit_depth = 2, .samples = {2, 0}, .palette = kPalette},
                T::rgb8,
                {70, 80, 90, 10, 20, 30}},
        PngCase{"Palette4",
                {.color_type = 3, .bit_depth = 4, .samples = {2, 1}, .palette = kPalette},
                T::rgb8,
                {70, 80, 90, 40, 50, 60}},
        PngCase{"Palette8Trns",
                {.color_type = 3, .bit_depth = 8, .samples = {0, 2}, .palette = kPalette, .trns = {128}},
                T::rgba8,
                {10, 20, 30, 128, 70, 80, 90, 255}},
        PngCase{"GreyAlpha8", {.color_type = 4, .bit_depth = 8, .samples = {9, 8, 7, 6}}, T::grey_alpha8, {9, 8, 7, 6}},
        PngCase{"GreyAlpha16",
                {.color_type = 4, .bit_depth = 16, .samples = {900, 800, 700, 600}},
                T::grey_alpha16,
                {900, 800, 700, 600}},
        PngCase{"Rgba8",
                {.color_type = 6, .bit_depth = 8, .samples = {1, 2, 3, 4, 5, 6, 7, 8}},
                T::rgba8,
                {1, 2, 3, 4, 5, 6, 7, 8}},
        PngCase{"Rgba16",
                {.color_type = 6, .bit_depth = 16, .samples = {1, 2, 3, 4, 50000, 6, 7, 8}},
                T::rgba16,
                {1, 2, 3, 4, 50000, 6, 7, 8}}),
    [](const auto& info) { return info.param.name; });

// Decodes the same pixels stored row by row and in Adam7 order and expects equal samples. Neither
// 11 nor 9 is a multiple of 8, so the passes end on partly filled blocks, where a wrong pass size
// would show.
TEST(PngDecode, InterlacedImageDecodesWhole) {
    PngSpec spec{.width = 11, .height = 9, .color_type = 2, .bit_depth = 8};
    // The step 37 is odd, so values repeat only after 256 samples. No two of the 99 pixels are
    // equal, which means that a pixel put in the wrong place changes the result.
    for (std::uint32_t i = 0; i < spec.width * spec.height * 3; ++i) spec.samples.push_back((i * 37) % 256);
    const auto plain = decoded(png_file(spec));
    spec.interlaced = true;
    const auto interlaced = decoded(png_file(spec));
    EXPECT_EQ(samples(interlaced), samples(plain));
    EXPECT_EQ(samples(plain).front(), 0);
}

TEST(PngDecode, DamagedChecksumIsAFormatError) {
    auto file = png_file({.color_type = 0, .bit_depth = 8, .samples = {1}});
    // Offset 29 is 8 signature bytes, 4 length bytes, 4 type bytes and the 13-byte IHDR payload,
    // which makes it the first byte of the checksum.
    file[29] ^= 0xFF;  // the IHDR's CRC
    // Calling rfind with position 0 tests for a prefix without searching further. The rest of the
    // message is left open here.
    EXPECT_EQ(error_of(file).rfind("Format error decoding Png: ", 0), 0u) << error_of(file);
}

// ---------------------------------------------------------------------------
// The sample array is taken from the budget on the header's word alone.

struct BudgetCase {
    std::string name;
    Bytes file;
};

class HeaderBudget : public ::testing::TestWithParam<BudgetCase> {};

// The exact text matters: a decoder that began on the pixels of the header-only files would fail
// on their short data with another message.
TEST_P(HeaderBudget, RefusesBeforeDecodingPixels) {
    EXPECT_EQ(error_of(GetParam().file), "Memory limit exceeded");
}

// A JPEG whose frame header claims width × height.
Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    // Starts from a real 8 by 8 baseline file, so that the segments around the frame header stay
    // well formed and only the claimed size is false.
    auto file = jpeg_file(filled(64, {1, 2, 3}), 8, 8, JpegKind::rgb);
    // The search starts after the two-byte start marker and ends early enough that file[i + 8]
    // stays in range. Only the first SOF0 marker is patched.
    for (std::size_t i = 2; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            // After the marker come a two-byte length and one precision byte, so the height is at
            // offset 5 and the width at 7, both big-endian. Height comes first; swapping the two
            // would go unnoticed with a square size.
            file[i + 5] = height >> 8, file[i + 6] = height & 0xFF;
            file[i + 7] = width >> 8, file[i + 8] = width & 0xFF;
            break;
        }
    }
    return file;
}

// An extended WebP header announcing an animated canvas, without frames.
Bytes webp_canvas_claiming(std::uint32_t width, std::uint32_t height) {
    // The RIFF size 22 counts the four bytes of WEBP, the 8-byte chunk header and the 10-byte VP8X
    // payload. Flags 0x12 set the alpha and animation bits, and three reserved bytes follow.
    Bytes f = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x12, 0, 0, 0};
    // The canvas is stored as size minus one in 24 bits, low byte first: 16,384 becomes 16,383,
    // written FF 3F 00. A size of 0 would wrap round, so callers must pass at least 1.
    for (std::uint32_t v : {width - 1, height - 1}) {
        f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF), f.push_back((v >> 16) & 0xFF);
    }
    return f;
}

// Every case needs more than the 512 MiB budget once widened to whole samples. For example, 16,384
// squared times 4 is 1 GiB, and 70,000 squared is 4,900,000,000 samples, which no longer fits in
// 32 bits. The JPEG side of 65,000 is kept below the 65,500 limit of libjpeg, otherwise the
// library would refuse the size first and with another text.
INSTANTIATE_TEST_SUITE_P(
    Decode, HeaderBudget,
    ::testing::Values(BudgetCase{"Png16384SquareRgba", png_header_file(16384, 16384, 6, 8)},
                      BudgetCase{"PngOneByTwoBillion", png_header_file(1, 2'000'000'000, 0, 8)},
                      BudgetCase{"PngAreaOverflows32Bits", png_header_file(70'000, 70'000, 0, 1)},
                      // A few KB that would inflate to 900 MB of grey.
                      BudgetCase{"PngDecompressionBomb", png_header_file(30'000, 30'000, 0, 8, 4'000'000)},
                      BudgetCase{"JpegLargestHeader", jpeg_claiming(65'000, 65'000)},
                      BudgetCase{"GifLargestScreen",
                                 gif_file(65'535, 65'535, {{1, 2, 3}}, {{.width = 1, .height = 1, .indices = {0}}})},
                      BudgetCase{"WebPLargestCanvas", webp_canvas_claiming(16'384, 16'384)}),
    [](const auto& info) { return info.param.name; });

// This is the other side of the limit from HeaderBudget. One pixel more a side, 11,586 squared
// times 4, would be 536,941,584 bytes and go over 536,870,912.
TEST(DecodeBudget, TheLargestRgbaThatFitsIsAccepted) {
    // 11,585² RGBA pixels take 536,848,900 bytes, just under 512 MiB.
    const auto file = png_header_file(11'585, 11'585, 6, 8, 1);
    // Its IDAT ends far too early, so it must fail for its data, not its size.
    const auto error = error_of(file);
    // The test needs both checks: the first shows that the budget let the size through, the second
    // that the missing rows were still noticed. The decoder's own wording is not fixed here.
    EXPECT_NE(error, "Memory limit exceeded");
    EXPECT_NE(error, "<decoded>");
}

// ---------------------------------------------------------------------------
// JPEG

TEST(JpegDecode, GreyFileGivesGrey8) {
    // Width and height differ so that swapping them would be caught.
    const auto image = decoded(jpeg_file(filled(16 * 8, {77}), 16, 8, JpegKind::grey));
    EXPECT_EQ(image.type, T::grey8);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    // JPEG is lossy, so even a flat image may come back a step or two away from 77.
    for (auto v : samples(image)) EXPECT_NEAR(v, 77, 2);
}

struct JpegColourCase {
    std::string name;
    JpegKind kind;
    // Samples go in the order the encoder expects for the kind: three bytes for RGB, four for
    // CMYK.
    Bytes stored;  // one pixel
    std::array<int, 3> rgb;
};

class JpegColourModels : public ::testing::TestWithParam<JpegColourCase> {};

// Encodes a flat 16 by 16 image of one stored colour, so that there are no edges for the
// compression to smear, and compares one pixel with the expected RGB.
TEST_P(JpegColourModels, GiveRgb8) {
    const auto& c = GetParam();
    Bytes pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), c.stored.begin(), c.stored.end());
    const auto image = decoded(jpeg_file(pixels, 16, 16, c.kind));
    // This must stop the test, because the lookup below counts on three samples per pixel.
    ASSERT_EQ(image.type, T::rgb8);
    const auto s = samples(image);
    // Sample 300 is the first channel of pixel 100, which is row 6, column 4, away from the border
    // of the image.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(s[3 * 100 + ch], c.rgb[ch], 4) << "channel " << ch;
}

// With inverted inks each colour is its channel times key over 255. CmykHalfKey gives 255 * 128 /
// 255 = 128 for red and green, and 0 for blue.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, JpegColourModels,
    ::testing::Values(JpegColourCase{"YCbCr", JpegKind::rgb, {200, 40, 90}, {200, 40, 90}},
                      // Inverted CMYK as libjpeg stores it: C=255 means no cyan.
                      JpegColourCase{"CmykWhite", JpegKind::cmyk, {255, 255, 255, 255}, {255, 255, 255}},
                      JpegColourCase{"CmykRed", JpegKind::cmyk, {255, 0, 0, 255}, {255, 0, 0}},
                      JpegColourCase{"CmykHalfKey", JpegKind::cmyk, {255, 255, 0, 128}, {128, 128, 0}}),
    [](const auto& info) { return info.param.name; });

// At 65,535 by 100 an RGB image takes only 19,660,500 bytes, well within the budget, so the
// refusal can come only from the length of the side.
TEST(JpegDecode, DecoderRefusalsKeepTheirOwnTexts) {
    // libjpeg stops at 65,500 pixels a side, before any budget is asked.
    EXPECT_EQ(error_of(jpeg_claiming(65'535, 100)), "Image size exceeds limit");
    // A lossless-process frame (SOF3), which libjpeg-turbo 2.1 does not decode.
    auto lossless = jpeg_file(filled(64, {1, 2, 3}), 8, 8, JpegKind::rgb);
    // Only the marker byte changes from SOF0 to SOF3. The segment behind it keeps its layout, so
    // the decoder gets as far as reading which process the file names.
    for (std::size_t i = 2; i + 1 < lossless.size(); ++i) {
        if (lossless[i] == 0xFF && lossless[i + 1] == 0xC0) {
            lossless[i + 1] = 0xC3;
            break;
        }
    }
    EXPECT_EQ(error_of(lossless),
              "The decoder for Jpeg does not support the format features JPEG process: SOF type 0xc3");
}

TEST(JpegDecode, MendedDamageStillDecodes) {
    // Stray bytes before the end marker: libjpeg warns and keeps every row.
    auto file = jpeg_file(filled(16 * 16, {10, 200, 30}), 16, 16, JpegKind::rgb);
    // The file ends with the two-byte end marker, so inserting before the last two bytes puts the
    // stray data after the scan but still inside the image.
    file.insert(file.end() - 2, {0x12, 0x34});
    const auto image = decoded(file);
    EXPECT_EQ(image.width, 16u);
    // Sample 1 is the green channel of the first pixel, stored as 200.
    EXPECT_NEAR(samples(image)[1], 200, 4);
}

TEST(JpegDecode, FatalErrorAfterAWarningFails) {
    // Found by fuzzing: a warning, then a scan that names a Huffman table the
    // file never defines. TurboJPEG reports both as a warning; the rows after
    // the failure were never written, so the decode must fail.
    std::ifstream in(ORLINEX_TEST_DATA_DIR "/image/jpeg-warning-then-fatal.jpg", std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream that failed to open yields no bytes. Stopping here separates a missing data file
    // from a wrong decode error.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(error_of(file), "Format error decoding Jpeg: Huffman table 0x0f was not defined");
}

// ---------------------------------------------------------------------------
// GIF

const std::vector<Rgb> kGifPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The second frame covers the whole screen in green, so if it were drawn too, the pixels outside
// the first frame would not stay transparent.
TEST(GifDecode, FirstFrameLandsAtItsOffsetOnATransparentScreen) {
    GifFrame first{.left = 5, .top = 5, .width = 10, .height = 10, .indices = Bytes(100, 1)};
    GifFrame second{.left = 0, .top = 0, .width = 100, .height = 100, .indices = Bytes(10'000, 2)};
    const auto image = decoded(gif_file(100, 100, kGifPalette, {first, second}));
    // Type and size are asserted, not just expected, because the loop computes raw offsets from
    // them.
    ASSERT_EQ(image.type, T::rgba8);
    ASSERT_EQ(image.width, 100u);
    ASSERT_EQ(image.height, 100u);
    for (std::uint32_t y = 0; y < 100; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
            // The frame spans columns and rows 5 to 14; 15 is the first one outside.
            const bool inside = x >= 5 && x < 15 && y >= 5 && y < 15;
            // Four bytes per pixel, rows without padding: pixel (5, 5) starts at (5 * 100 + 5) * 4
            // = 2020.
            const std::uint8_t* p = &image.samples8[(y * 100 + x) * 4];
            // Held as int so that a failure prints numbers and not characters.
            const std::array<int, 4> got{p[0], p[1], p[2], p[3]};
            const std::array<int, 4> want =
                inside ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 0, 0};
            // Stops at the first wrong pixel; carrying on could report up to 10,000 of them.
            ASSERT_EQ(got, want) << "at " << x << "," << y;
        }
    }
}

// Index 3 is blue in the palette, yet all four samples are expected to be 0: a transparent pixel
// leaves the clear screen as it was. Index 2 comes out as opaque green.
TEST(GifDecode, TransparentIndexGivesAlphaZero) {
    GifFrame frame{.width = 2, .height = 1, .indices = {3, 2}, .transparent = 3};
    const auto image = decoded(gif_file(2, 1, kGifPalette, {frame}));
    EXPECT_EQ(samples(image), (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 255, 0, 255}));
}

// Ten rows are stored in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, which uses all four GIF passes.
TEST(GifDecode, InterlacedFrameRowsLandInPlace) {
    GifFrame frame{.width = 1, .height = 10, .interlaced = true};
    // Indices are given in display order; gif_file puts them in stored order. Neighbouring rows
    // get different colours, so a row that lands one place off is seen.
    for (int y = 0; y < 10; ++y) frame.indices.push_back(static_cast<std::uint8_t>(y % 4));
    const auto image = decoded(gif_file(1, 10, kGifPalette, {frame}));
    for (int y = 0; y < 10; ++y) {
        const auto& c = kGifPalette[y % 4];
        // The image is one pixel wide, so a row is just four bytes. Alpha is left out of the
        // comparison.
        const std::uint8_t* p = &image.samples8[y * 4];
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{c[0], c[1], c[2]})) << "row " << y;
    }
}

// The file has a screen, a palette and an end but no image, which has its own text and is not
// reported as a format error.
TEST(GifDecode, FileWithoutFrameHasReachedTheEnd) {
    EXPECT_EQ(error_of(gif_file(4, 4, kGifPalette, {})), "The end of the image has been reached");
}

TEST(GifDecode, FrameOutsideTheScreenIsAFormatError) {
    // Written inside a 4 × 4 screen, then moved to x = 3 so that it overhangs.
    auto file = gif_file(4, 4, kGifPalette, {{.width = 2, .height = 2, .indices = {1, 1, 1, 1}}});
    // Adds up to 33: 6 header and 7 screen bytes, four palette entries of 3 bytes, and the 8-byte
    // control extension that gif_file writes before each frame.
    const std::size_t descriptor = 13 + 3 * 4 + 8;  // header, screen, palette, control extension
    // Confirms that the image separator is where the sum says before anything is patched. If the
    // fixture's layout changes, the test fails here and not with a puzzling decode result.
    ASSERT_EQ(file[descriptor], 0x2C);
    // This is the low byte of the frame's left edge. The frame then ends at 3 + 2 = 5, one column
    // past the 4-wide screen.
    file[descriptor + 1] = 3;
    EXPECT_EQ(error_of(file).rfind("Format error decoding Gif: ", 0), 0u) << error_of(file);
}

// ---------------------------------------------------------------------------
// WebP

TEST(WebPDecode, OpaqueLossyGivesRgb8) {
    const auto image = decoded(webp_lossy_rgb(filled(24 * 10, {30, 160, 220}), 24, 10));
    EXPECT_EQ(image.type, T::rgb8);
    EXPECT_EQ(image.width, 24u);
    EXPECT_EQ(image.height, 10u);
    const auto s = samples(image);
    // Lossy WebP converts to luma and chroma and quantises, hence a margin of 6 where the lossless
    // test below asks for equality.
    EXPECT_NEAR(s[0], 30, 6);
    EXPECT_NEAR(s[1], 160, 6);
    EXPECT_NEAR(s[2], 220, 6);
}

TEST(WebPDecode, LosslessWithAlphaGivesRgba8Exactly) {
    // No pixel has alpha 0, because the plain lossless encoder may change the colour of fully
    // transparent pixels and an exact comparison would then fail.
    const Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 1};
    const auto image = decoded(webp_lossless_rgba(rgba, 3, 1));
    EXPECT_EQ(image.type, T::rgba8);
    EXPECT_EQ(samples(image), std::vector<std::uint16_t>(rgba.begin(), rgba.end()));
}

// Two frames with different content show which one is returned. Blue anywhere in the result would
// mean that the second was used or drawn over the first.
TEST(WebPDecode, AnimationGivesItsFirstFrameOnTheCanvas) {
    // Frame one: left half opaque red, right half transparent; frame two: all blue.
    Bytes first;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const Bytes px = x < 4 ? Bytes{255, 0, 0, 255} : Bytes{0, 0, 0, 0};
            first.insert(first.end(), px.begin(), px.end());
        }
    }
    // The second frame has 48 = 8 * 6 pixels, since webp_animation expects full-canvas frames.
    const auto image = decoded(webp_animation({first, filled(48, {0, 0, 255, 255})}, 8, 6));
    ASSERT_EQ(image.type, T::rgba8);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 6u);
    EXPECT_EQ(samples(image), std::vector<std::uint16_t>(first.begin(), first.end()));
}

// ---------------------------------------------------------------------------
// Refusals by format, and malformed input of every kind.

TEST(DecodeRefusal, UnknownAndUndecodedFormatsAreNamed) {
    // Two refusals are told apart: no signature matches, or the format is recognised but has no
    // decoder, in which case the text names it. Four bytes of GIF8 are not enough, as the version
    // is part of the signature.
    EXPECT_EQ(error_of({}), "The image format could not be determined");
    EXPECT_EQ(error_of({'G', 'I', 'F', '8'}), "The image format could not be determined");
    EXPECT_EQ(error_of({0x0A, 0x05, 0x01, 0x08, 0, 0, 0, 0, 0x3F, 0, 0x3F, 0}),
              "The image format could not be determined");
    EXPECT_EQ(error_of({'B', 'M', 0x3A, 0, 0, 0}), "The image format Bmp is not supported");
    // Both TIFF byte orders must lead to the same name.
    EXPECT_EQ(error_of({'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}), "The image format Tiff is not supported");
    EXPECT_EQ(error_of({'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}), "The image format Tiff is not supported");
    EXPECT_EQ(error_of({'P', '6', '\n', '1', ' ', '1', '\n'}), "The image format Pnm is not supported");
    // AVIF is decoded: a file cut within its ftyp box fails as a damaged one.
    EXPECT_EQ(error_of({0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0})
                  .rfind("Format error decoding Avif: ", 0),
              0u);
}

struct MalformedCase {
    std::string name;
    Bytes file;
};

// Noise compresses badly, so each file is large enough to cut in ten places.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        // The arithmetic wraps modulo 2^32, which is well defined for unsigned values. The output
        // takes the top byte because the low bits of such a generator repeat after short periods.
        // A fixed seed gives the same file on each run.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// Builds five whole files and cuts each at nine lengths, giving 45 cases with names such as
// PngCut10.
std::vector<MalformedCase> truncations() {
    const Bytes rgb = noise(48 * 32 * 3, 7);
    Bytes rgba = noise(48 * 32 * 4, 9);
    PngSpec png{.width = 48, .height = 32, .color_type = 2, .bit_depth = 8};
    png.samples.assign(rgb.begin(), rgb.end());
    GifFrame frame{.width = 48, .height = 32, .indices = noise(48 * 32, 3)};
    // The palette has four entries, so the noise is brought into 0 to 3 to keep the uncut GIF
    // valid.
    for (auto& i : frame.indices) i %= 4;
    const std::vector<std::pair<std::string, Bytes>> whole = {
        {"Png", png_file(png)},
        {"Jpeg", jpeg_file(rgb, 48, 32, JpegKind::rgb)},
        {"Gif", gif_file(48, 32, kGifPalette, {frame})},
        {"WebPLossy", webp_lossy_rgb(rgb, 48, 32)},
        {"WebPLossless", webp_lossless_rgba(rgba, 48, 32)},
    };
    std::vector<MalformedCase> cases;
    for (const auto& [name, file] : whole) {
        // Tenths 0 and 10 are left out: an empty file has no format to report, and the whole one
        // would decode.
        for (int tenth = 1; tenth <= 9; ++tenth) {
            // Multiplying before dividing keeps the cut exact to the byte: a 4,615-byte file at
            // tenth 3 keeps 13,845 / 10 = 1,384 bytes.
            cases.push_back({name + "Cut" + std::to_string(tenth * 10),
                             Bytes(file.begin(), file.begin() + file.size() * tenth / 10)});
        }
    }
    return cases;
}

// Shared by two instantiations below, cut files and bad headers, which must both end in a text
// that is_decoder_text accepts.
class Malformed : public ::testing::TestWithParam<MalformedCase> {};

// One of the decode error texts that a decoder can give, naming a decoded format.
bool is_decoder_text(const std::string& text) {
    // These three texts carry no format name, so they are compared whole.
    if (text == "unexpected end of file" || text == "Memory limit exceeded" || text == "Image size exceeds limit") {
        return true;
    }
    // Avif is not listed, as none of the Malformed cases uses it. A new format among them needs
    // its name here.
    for (const std::string name : {"Png", "Jpeg", "Gif", "WebP"}) {
        const std::string format = "Format error decoding " + name;
        // Accepts the bare text or one with a detail after the colon. A colon followed by nothing
        // is rejected, since it would mean that the decoder's message got lost.
        if (text == format || (text.rfind(format + ": ", 0) == 0 && text.size() > format.size() + 2)) return true;
        const std::string feature = "The decoder for " + name + " does not support the format features ";
        if (text.rfind(feature, 0) == 0 && text.size() > feature.size()) return true;
    }
    return false;
}

// Texts from format detection are not accepted, so even the shortest cut must keep enough bytes to
// be recognised.
TEST_P(Malformed, EndsInADecodeErrorText) {
    auto result = decode_image(GetParam().file);
    // Must stop the test on success, because error() is read next.
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(is_decoder_text(result.error())) << result.error();
    // An error text has to fit on one line, whatever the library's message looked like.
    EXPECT_EQ(result.error().find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Truncated, Malformed, ::testing::ValuesIn(truncations()),
                         [](const auto& info) { return info.param.name; });

// These files are complete but claim something impossible: a zero side, or RGB at 4 bits, which
// PNG does not allow. In the WebP case the bytes 1, 2, 3, 4 stand where the chunk size belongs and
// read as 67,305,985 in a file of 20 bytes.
INSTANTIATE_TEST_SUITE_P(Headers, Malformed,
                         ::testing::Values(MalformedCase{"PngZeroWidth", png_header_file(0, 5, 0, 8)},
                                           MalformedCase{"PngBadBitDepth", png_header_file(5, 5, 2, 4)},
                                           MalformedCase{"JpegZeroHeight", jpeg_claiming(8, 0)},
                                           MalformedCase{"WebPGarbageAfterHeader",
                                                         Bytes{'R', 'I', 'F', 'F', 12,  0,   0, 0, 'W', 'E',
                                                               'B', 'P', 'V', 'P', '8', ' ', 1, 2, 3,   4}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orlinex::image
