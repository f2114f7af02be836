/*
 * Checks which format detect_format names for the opening bytes of a file, and that it names none
 * when they are incomplete or unfamiliar. A table of short heads runs through one parameterised
 * test, where near misses sit beside the real signatures. A separate test pins how far into the
 * data the function looks.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/decode.h"

namespace orlinex::image {
namespace {

// A literal is taken only up to its first zero byte, so signatures that contain zeros are written
// as byte lists below.
std::vector<std::uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

struct DetectCase {
    std::string name;
    std::vector<std::uint8_t> head;
    // An empty optional means that no format may be reported.
    std::optional<ImageFormat> expected;
};

class DetectFormat : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectFormat, RecognisesTheSignatureAtTheStart) {
    EXPECT_EQ(detect_format(GetParam().head), GetParam().expected);
}

using F = ImageFormat;
// Near misses show which bytes count. PNG needs all eight and JPEG three. In a RIFF file bytes 4
// to 7 hold a size and are ignored, while bytes 8 to 11 decide: WEBP matches, WEBX and WAVE do
// not. The brand at the same place separates avif from heic. P1 and P7 are accepted as Pnm but P8
// is not.
INSTANTIATE_TEST_SUITE_P(
    Signatures, DetectFormat,
    ::testing::Values(
        DetectCase{"Png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, F::Png},
        DetectCase{"PngCut", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, std::nullopt},
        DetectCase{"Jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, F::Jpeg}, DetectCase{"JpegTwoBytes", {0xFF, 0xD8}, std::nullopt},
        DetectCase{"Gif89a", bytes("GIF89a...."), F::Gif}, DetectCase{"Gif87a", bytes("GIF87a"), F::Gif},
        DetectCase{"Gif8Only", bytes("GIF8"), std::nullopt}, DetectCase{"Gif88a", bytes("GIF88a"), std::nullopt},
        DetectCase{"WebPAnySize", {'R', 'I', 'F', 'F', 0xDE, 0xAD, 0xBE, 0xEF, 'W', 'E', 'B', 'P'}, F::WebP},
        DetectCase{"RiffWebx", bytes("RIFF\x01\x02\x03\x04WEBX"), std::nullopt},
        DetectCase{"RiffWave", bytes("RIFF\x01\x02\x03\x04WAVEfmt "), std::nullopt},
        DetectCase{"TiffBigEndian", {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8}, F::Tiff},
        DetectCase{"TiffLittleEndian", {'I', 'I', 0x2A, 0x00, 8, 0, 0, 0}, F::Tiff},
        DetectCase{"Dds", bytes("DDS |"), F::Dds}, DetectCase{"Bmp", bytes("BM6\x01"), F::Bmp},
        DetectCase{"Ico", {0x00, 0x00, 0x01, 0x00, 0x01, 0x00}, F::Ico},
        DetectCase{"Hdr", bytes("#?RADIANCE\n"), F::Hdr},
        DetectCase{"Avif", {0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, F::Avif},
        DetectCase{"HeicIsNotAvif", {0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, F::Heif},
        DetectCase{"OpenExr", {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}, F::OpenExr},
        DetectCase{"Qoi", bytes("qoif"), F::Qoi}, DetectCase{"PnmP1", bytes("P1\n"), F::Pnm},
        DetectCase{"PnmP6", bytes("P6\n1 1\n255\n"), F::Pnm}, DetectCase{"PnmP7", bytes("P7\n"), F::Pnm},
        DetectCase{"P8IsNothing", bytes("P8\n"), std::nullopt},
        DetectCase{"Farbfeld", bytes("farbfeld\0\0\0\1"), F::Farbfeld},
        DetectCase{"Pcx", {0x0A, 0x05, 0x01, 0x08, 0, 0, 0, 0}, std::nullopt}, DetectCase{"Empty", {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The table is tried in order and only the first 16 bytes count: a signature
// that would need byte 16 onwards can never match, and trailing bytes never
// change the answer.
TEST(DetectFormatScope, LooksAtNoMoreThanSixteenBytes) {
    auto data = bytes("BM");
    // The filler bytes belong to no signature; a long tail must not disturb the match.
    data.resize(4096, 0xFF);
    EXPECT_EQ(detect_format(data), F::Bmp);
    // Sixteen spaces push a complete PNG signature to offset 16, the first position that is no
    // longer examined, so nothing may be found.
    std::vector<std::uint8_t> late(16, 0x20);
    const auto png = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    late.insert(late.end(), png.begin(), png.end());
    EXPECT_EQ(detect_format(late), std::nullopt);
}

}  // namespace
}  // namespace orlinex::image
