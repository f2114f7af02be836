/*
 * Checks compress_image from encoded input file to finished WebP, mostly by comparing its bytes
 * with a second route to the same result. The second route is either libwebp called directly or
 * the project's own decode_image, convert_to_rgba and encode_webp run step by step. Inputs come
 * from the small raw pictures made here, from fixture files in several formats and from a
 * directory of seed images. Later tests parse the output's RIFF chunks, match exact error texts,
 * and check how orientation, the longest-side limit and the 8000-pixel rule combine. Byte
 * comparison works only because encoding the same pixels with the same settings is repeatable.
 */
#include "image/compress.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "fixtures.h"
#include "image/decode.h"
#include "image/encode.h"

namespace orlinex::image {
namespace {

using namespace testing;

// A linear congruential generator: unsigned arithmetic wraps modulo 2^32, so a given seed yields
// the same bytes on every platform and a failure can be reproduced. The top byte is taken because
// the low bits of such a generator repeat after short periods.
Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

// Test images as RGBA: a smooth gradient, noise, and noise whose alpha has
// fully transparent and half transparent blocks over random colour.
struct Picture {
    std::string name;
    int width, height;
    Bytes rgba;
};

// The order is part of the contract. Other tests pick entries by index and rely on [1] being
// opaque noise and [2] being the one with transparency, so new pictures belong at the end.
std::vector<Picture> pictures() {
    std::vector<Picture> out;
    Bytes gradient;
    // The factors keep the channels within a byte: x * 6 reaches 39 * 6 = 234, y * 8 reaches 29 *
    // 8 = 232, and x + y reaches 68.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            gradient.insert(gradient.end(), {std::uint8_t(x * 6), std::uint8_t(y * 8), std::uint8_t(x + y), 255});
    out.push_back({"Gradient", 40, 30, gradient});
    Bytes opaque = noise(37 * 23 * 4, 1);
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    out.push_back({"OddNoise", 37, 23, opaque});
    Bytes holes = noise(33 * 17 * 4, 2);
    // The column test comes first, so the left 8 columns are transparent at full height. Of the
    // rest, the top 8 rows get 128 and the others 255: (7, 0) gives 0, (8, 0) gives 128 and (8, 8)
    // gives 255.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) holes[(y * 33 + x) * 4 + 3] = x < 8 ? 0 : y < 8 ? 128 : 255;
    out.push_back({"AlphaHoles", 33, 17, holes});
    out.push_back({"OnePixel", 1, 1, {9, 200, 30, 255}});
    return out;
}

Bytes as_png(const Picture& p) {
    // Colour type 6 is PNG's RGBA, so the four channels are stored as they are and the alpha
    // survives the trip through the file.
    PngSpec spec{.width = std::uint32_t(p.width), .height = std::uint32_t(p.height), .color_type = 6, .bit_depth = 8};
    spec.samples.assign(p.rgba.begin(), p.rgba.end());
    return png_file(spec);
}

// libwebp driven as plainly as possible: the default configuration with the
// three command fields, and the picture imported as ARGB.
Bytes reference_webp(const Picture& p, float quality, bool lossless) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless;
    config.quality = quality;
    // Alpha compression concerns the separate alpha plane of lossy files, so switching it off for
    // lossless takes nothing away from those.
    config.alpha_compression = lossless ? 0 : 1;
    WebPPicture pic;
    WebPPictureInit(&pic);
    // This must be set before the import, which looks at it to decide whether to fill the ARGB
    // buffer or the YUV planes. For lossy output WebPEncode then does the conversion to YUV
    // itself.
    pic.use_argb = 1;
    pic.width = p.width;
    pic.height = p.height;
    WebPPictureImportRGBA(&pic, p.rgba.data(), p.width * 4);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    // The outcome is only stored here and checked after both libwebp objects have been released.
    // The output is copied before WebPMemoryWriterClear, which frees writer.mem.
    const bool ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    Bytes out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    EXPECT_TRUE(ok);
    return out;
}

// A failure is recorded without ending the test and an empty file is returned, so a caller's
// comparison still runs. An absent quality or lossless flag is passed on as absent, leaving
// CompressSettings::from to settle it.
Bytes compressed(const Bytes& file, std::optional<float> quality, std::optional<bool> lossless) {
    auto result = compress_image(file, CompressSettings::from({quality, lossless}));
    if (!result) ADD_FAILURE() << result.error();
    return result ? result->bytes : Bytes{};
}

// Success is turned into a marker text, so one string comparison tells apart the right error, a
// wrong error and an unexpected success.
std::string error_of(const Bytes& file, const CompressSettings& settings = {}) {
    auto result = compress_image(file, settings);
    return result ? std::string("<compressed>") : result.error();
}

// ---------------------------------------------------------------------------
// Quality settling, and the file libwebp makes of it.

struct QualityCase {
    // The two optional fields are what a caller asks for; the libwebp_ fields are what the encoder
    // should end up with. The name also becomes the suffix of the test's name, so it must be
    // unique and alphanumeric.
    std::string name;
    std::optional<float> quality;
    std::optional<bool> lossless;
    float libwebp_quality;
    bool libwebp_lossless;
};

class Quality : public ::testing::TestWithParam<QualityCase> {};

// The settled values are not read from the settings object but shown by the output: the file must
// equal the one libwebp makes when given the expected values directly.
TEST_P(Quality, MatchesLibwebpWithTheSettledFields) {
    const auto& c = GetParam();
    for (const auto& p : pictures()) {
        EXPECT_EQ(compressed(as_png(p), c.quality, c.lossless),
                  reference_webp(p, c.libwebp_quality, c.libwebp_lossless))
            << p.name;
    }
}

// In lossy mode a quality below 1 becomes 1 and one above 100 becomes 100, while 82.5 passes
// through unrounded. In lossless mode the requested quality has no effect: 1, 100 and none at all
// give the file for 75, which is libwebp's own default.
INSTANTIATE_TEST_SUITE_P(Compress, Quality,
                         ::testing::Values(QualityCase{"AbsentIs82", std::nullopt, std::nullopt, 82, false},
                                           QualityCase{"ZeroIs1", 0.0f, false, 1, false},
                                           QualityCase{"NegativeIs1", -5.0f, false, 1, false},
                                           QualityCase{"AboveIs100", 150.0f, false, 100, false},
                                           QualityCase{"FractionKept", 82.5f, false, 82.5f, false},
                                           QualityCase{"Lowest", 1.0f, false, 1, false},
                                           QualityCase{"LosslessIgnoresLowQuality", 1.0f, true, 75, true},
                                           QualityCase{"LosslessIgnoresHighQuality", 100.0f, true, 75, true},
                                           QualityCase{"LosslessWithoutQuality", std::nullopt, true, 75, true}),
                         [](const auto& info) { return info.param.name; });

// Importing RGBA straight into YUV must give the very file that the ARGB
// picture gives; the command relies on it in lossy mode.
TEST(PictureImport, YuvImportGivesTheSameFileAsArgb) {
    for (const auto& p : pictures()) {
        for (float q : {1.0f, 50.0f, 82.0f, 82.5f, 100.0f}) {
            auto encode = [&](PictureImport import) {
                // encode_webp takes its pixels by move, so each call needs a buffer of its own.
                // The array starts uninitialised and must be filled completely before it is handed
                // over.
                auto rgba = SampleArray<std::uint8_t>::uninitialised(p.rgba.size());
                std::memcpy(rgba.data(), p.rgba.data(), p.rgba.size());
                auto out = encode_webp(std::move(rgba), p.width, p.height, CompressSettings::from({.quality = q}),
                                       PixelLayout::rgba, import);
                EXPECT_TRUE(out.ok());
                return out ? *out : Bytes{};
            };
            EXPECT_EQ(encode(PictureImport::yuv), encode(PictureImport::argb)) << p.name << " at " << q;
        }
    }
}

// ---------------------------------------------------------------------------
// JPEGs reach the encoder as RGB, without the alpha channel.

// JPEGs of every kind the decoder tells apart, and the image fuzz seeds.
std::vector<std::pair<std::string, Bytes>> layout_files() {
    Bytes rgb;
    // Since 53 is odd, the pattern runs through all 256 byte values before it repeats: 17, 70, 123
    // and so on.
    for (int i = 0; i < 40 * 24 * 3; ++i) rgb.push_back(static_cast<std::uint8_t>((i * 53 + 17) % 256));
    const Bytes plain = jpeg_file(rgb, 40, 24, JpegKind::rgb);
    // The grey and CMYK files both use the first 960 bytes of the pattern, as 40 * 24 * 1 and 10 *
    // 24 * 4 samples. The last three entries wrap the same plain JPEG in an orientation tag or a
    // colour profile, so the pixel data beneath is shared.
    std::vector<std::pair<std::string, Bytes>> files = {
        {"JpegRgb", plain},
        {"JpegGrey", jpeg_file(Bytes(rgb.begin(), rgb.begin() + 40 * 24), 40, 24, JpegKind::grey)},
        {"JpegCmyk", jpeg_file(Bytes(rgb.begin(), rgb.begin() + 10 * 24 * 4), 10, 24, JpegKind::cmyk)},
        {"JpegTurned", with_exif_app1(plain, 6)},
        {"JpegDisplayP3", with_segments(plain, 0xE2, icc_segments(rgb_profile(RgbSpace::display_p3)))},
        {"JpegSrgbProfile", with_segments(plain, 0xE2, icc_segments(tabulated_srgb_profile()))},
    };
    // Directory order is unspecified, so callers identify an entry by its name and not by its
    // position.
    for (const auto& entry : std::filesystem::directory_iterator(ORLINEX_IMAGE_SEEDS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
}

// What the command gave before JPEGs came as RGB: the RGBA decode encoded
// as RGBA.
Bytes rgba_reference(const Bytes& file, bool lossless) {
    auto decoded = decode_image(file, {.rgba8 = true, .to_srgb = true});
    EXPECT_TRUE(decoded.ok());
    // The check above does not stop the function, so this return keeps a failed decode from being
    // dereferenced.
    if (!decoded) return {};
    // Asking for rgba8 does not reduce 16-bit images, which arrive in their stored type and still
    // need convert_to_rgba. Samples that are already rgba8 are moved out, and only the dimensions
    // of decoded are used afterwards.
    auto rgba = decoded->type == DecodedPixelType::rgba8 ? std::move(decoded->samples8) : convert_to_rgba(*decoded);
    auto webp =
        encode_webp(std::move(rgba), decoded->width, decoded->height, CompressSettings::from({.lossless = lossless}));
    EXPECT_TRUE(webp.ok());
    return webp ? *webp : Bytes{};
}

// The type an image comes as when it is decoded straight to RGBA.
DecodedPixelType rgba_type(const DecodedImage& stored) {
    return is_16_bit(stored.type) ? stored.type : DecodedPixelType::rgba8;
}

// Each file is decoded with several option sets. The test first works out whether RGB should be
// chosen, then checks that choice, then that the RGB pixels equal the RGBA ones, and finally that
// compress_image gives the bytes of the RGBA route.
TEST(RgbLayout, CommandGivesTheSameFileAsFromRgba) {
    std::size_t rgb_decodes = 0;
    for (const auto& [name, file] : layout_files()) {
        SCOPED_TRACE(name);
        auto stored = decode_image(file, {.to_srgb = true});
        if (!stored || stored->width == 0 || stored->height == 0) continue;  // refused alike either way
        auto rgb = decode_image(file, {.rgba8 = true, .to_srgb = true, .opaque_rgb8 = true});
        ASSERT_TRUE(rgb.ok()) << rgb.error();
        const bool jpeg = detect_format(file) == ImageFormat::Jpeg;
        // CMYK is recognised by the file name alone, so a CMYK JPEG added to the seeds must have
        // "Cmyk" or "cmyk" in its name. Otherwise the test would expect RGB from it.
        const bool cmyk = name.find("Cmyk") != std::string::npos || name.find("cmyk") != std::string::npos;
        auto unconverted = decode_image(file);
        ASSERT_TRUE(unconverted.ok());
        // Conversion is inferred by comparing the decodes with and without to_srgb. A profile that
        // changes neither the pixel type nor a single sample therefore counts as not converted.
        const bool converted = unconverted->type != stored->type ||
                               !std::ranges::equal(unconverted->samples8.span(), stored->samples8.span()) ||
                               !std::ranges::equal(unconverted->samples16.span(), stored->samples16.span());
        // An opaque 8-bit image skips the alpha channel where it is a JPEG
        // (not CMYK, which goes through an array of its own) or converted from
        // its profile, in place.
        const bool expect_rgb = !cmyk && (jpeg || (converted && stored->type == DecodedPixelType::rgb8));
        // The inference above could quietly become false for everything if conversion stopped
        // working. This fixture has a profile that must alter the samples, so it pins the result
        // down.
        if (name == "JpegDisplayP3") {
            EXPECT_TRUE(converted && expect_rgb);
        }
        EXPECT_EQ(rgb->type == DecodedPixelType::rgb8, expect_rgb);
        // An image to be resized keeps RGBA, which the resizing takes.
        const std::uint32_t longer = std::max(rgb->width, rgb->height);
        // The two limits sit on either side of the boundary. For a 40x24 JPEG, 40 needs no resize
        // and keeps rgb8, while 39 needs one and gives rgba8.
        for (std::uint32_t max_side : {longer, longer - 1}) {
            auto limited = decode_image(
                file, {.rgba8 = true, .to_srgb = true, .opaque_rgb8 = true, .opaque_rgb8_max_side = max_side});
            ASSERT_TRUE(limited.ok());
            EXPECT_EQ(limited->type, max_side == longer ? rgb->type : rgba_type(*stored)) << "max side " << max_side;
        }
        if (rgb->type == DecodedPixelType::rgb8) {
            ++rgb_decodes;
            auto rgba = decode_image(file, {.rgba8 = true, .to_srgb = true});
            ASSERT_TRUE(rgba.ok());
            // Widening adds an alpha of 255 to each RGB triple, so equality here shows that
            // leaving out the alpha channel changed no colour.
            const auto widened = convert_to_rgba(*rgb);
            EXPECT_TRUE(std::equal(widened.span().begin(), widened.span().end(), rgba->samples8.span().begin(),
                                   rgba->samples8.span().end()));
        }
        for (bool lossless : {false, true}) {
            auto result = compress_image(file, CompressSettings::from({.lossless = lossless}));
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->bytes, rgba_reference(file, lossless)) << (lossless ? "lossless" : "lossy");
        }
    }
    // The five JPEG fixtures other than CMYK already meet this floor. It keeps the test from
    // passing when the loop skips files or never sees an RGB decode.
    EXPECT_GE(rgb_decodes, 5u);  // the plain fixtures and the seeds' own JPEGs
}

// Any opaque image, whatever its source, encodes to the same file from its
// RGB samples as from its RGBA ones, lossy and lossless, at every quality.
TEST(RgbLayout, EncoderGivesTheSameFileForOpaquePixels) {
    std::size_t opaque = 0;
    for (const auto& [name, file] : layout_files()) {
        SCOPED_TRACE(name);
        auto decoded = decode_image(file, {.rgba8 = true});
        if (!decoded || decoded->width == 0 || decoded->height == 0) continue;
        const auto rgba = convert_to_rgba(*decoded);
        const std::size_t pixels = std::size_t(decoded->width) * decoded->height;
        bool has_alpha = false;
        // Opacity is judged from the pixels and not from the format, so a PNG with an alpha
        // channel that is 255 throughout still takes part.
        for (std::size_t i = 0; i < pixels; ++i) has_alpha |= rgba[4 * i + 3] != 255;
        if (has_alpha) continue;
        ++opaque;
        struct Encoding {
            CompressSettings settings;
            PictureImport import;
        };
        // Lossy encoding is tried with both import routes, lossless with ARGB only.
        for (const auto& [settings, import] :
             {Encoding{CompressSettings::from({.quality = 1.0f}), PictureImport::yuv},
              Encoding{CompressSettings::from({}), PictureImport::yuv},
              Encoding{CompressSettings::from({.quality = 100.0f}), PictureImport::yuv},
              Encoding{CompressSettings::from({}), PictureImport::argb},
              Encoding{CompressSettings::from({.lossless = true}), PictureImport::argb}}) {
            auto as_rgba = SampleArray<std::uint8_t>::uninitialised(pixels * 4);
            auto as_rgb = SampleArray<std::uint8_t>::uninitialised(pixels * 3);
            // The RGB copy takes the first three of each four bytes, so pixel 2 is read from
            // offset 8 and written to offset 6. Both buffers are rebuilt for each encoding because
            // encode_webp consumes them.
            for (std::size_t i = 0; i < pixels; ++i) {
                std::memcpy(&as_rgba[4 * i], &rgba[4 * i], 4);
                std::memcpy(&as_rgb[3 * i], &rgba[4 * i], 3);
            }
            auto from_rgba =
                encode_webp(std::move(as_rgba), decoded->width, decoded->height, settings, PixelLayout::rgba, import);
            auto from_rgb =
                encode_webp(std::move(as_rgb), decoded->width, decoded->height, settings, PixelLayout::rgb, import);
            ASSERT_TRUE(from_rgba.ok() && from_rgb.ok());
            EXPECT_EQ(*from_rgb, *from_rgba)
                << "quality " << settings.quality << (settings.lossless ? " lossless" : "");
        }
    }
    // The six JPEG fixtures cannot reach ten alone, so the seed directory must supply at least
    // four opaque images.
    EXPECT_GE(opaque, 10u);
}

// ---------------------------------------------------------------------------
// The result record and the file in it.

// The RIFF chunks of a WebP file, by their four-letter names.
std::vector<std::string> chunk_names(const Bytes& webp) {
    std::vector<std::string> names;
    // The first chunk follows the 12 bytes of "RIFF", the file size and "WEBP". The loop needs a
    // whole 8-byte chunk header to go on, so an empty or cut-off file simply ends the list.
    for (std::size_t pos = 12; pos + 8 <= webp.size();) {
        names.emplace_back(webp.begin() + pos, webp.begin() + pos + 4);
        // RIFF sizes are little-endian and leave out the chunk's own header.
        const std::size_t size = webp[pos + 4] | webp[pos + 5] << 8 | webp[pos + 6] << 16 | webp[pos + 7] << 24;
        // Chunks are padded to an even length that the size field does not count: a payload of 5
        // bytes advances by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return names;
}

TEST(CompressResultRecord, IsACompleteWebPOfTheDecodedSize) {
    for (bool lossless : {false, true}) {
        const auto p = pictures()[1];
        const auto file = as_png(p);
        auto result = compress_image(file, CompressSettings::from({.lossless = lossless}));
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->width, std::uint32_t(p.width));
        EXPECT_EQ(result->height, std::uint32_t(p.height));
        EXPECT_EQ(result->original_size, file.size());
        EXPECT_EQ(result->optimized_size, result->bytes.size());
        const Bytes& webp = result->bytes;
        // This is room for the 12-byte file header and one 8-byte chunk header. It is an ASSERT
        // because the lines below index into those bytes.
        ASSERT_GE(webp.size(), 20u);
        EXPECT_EQ(std::string(webp.begin(), webp.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(webp.begin() + 8, webp.begin() + 12), "WEBP");
        const std::uint32_t riff = webp[4] | webp[5] << 8 | webp[6] << 16 | webp[7] << 24;
        // The RIFF size leaves out the first 8 bytes, so a file of 100 bytes must say 92. A
        // mismatch would mean a truncated file or trailing data.
        EXPECT_EQ(riff + 8, webp.size());
        int w = 0, h = 0;
        ASSERT_TRUE(WebPGetInfo(webp.data(), webp.size(), &w, &h));
        EXPECT_EQ(w, p.width);
        EXPECT_EQ(h, p.height);
        std::uint8_t* pixels = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
        EXPECT_NE(pixels, nullptr);
        WebPFree(pixels);
    }
}

TEST(CompressResultRecord, AlphaIsDeclaredOnlyWhenAPixelIsTransparent) {
    const auto opaque_jpeg = jpeg_file(noise(32 * 32 * 3, 4), 32, 32, JpegKind::rgb);
    const auto pics = pictures();
    const auto with_alpha = as_png(pics[2]);
    for (bool lossless : {false, true}) {
        for (const auto& [file, alpha] :
             {std::pair{opaque_jpeg, false}, std::pair{as_png(pics[1]), false}, std::pair{with_alpha, true}}) {
            const auto webp = compressed(file, std::nullopt, lossless);
            WebPBitstreamFeatures features;
            ASSERT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
            EXPECT_EQ(features.has_alpha != 0, alpha) << (lossless ? "lossless" : "lossy");
            const auto names = chunk_names(webp);
            // Only lossy files keep alpha in an ALPH chunk; lossless ones carry it inside the VP8L
            // data. Hence transparency is checked through the features and the chunk is expected
            // in lossy mode alone.
            EXPECT_EQ(std::find(names.begin(), names.end(), "ALPH") != names.end(), alpha && !lossless);
        }
    }
}

TEST(CompressResultRecord, LargerOutputIsStillReturned) {
    // A coarse JPEG of noise decodes to busy pixels that lossless WebP cannot
    // squeeze to the JPEG's size.
    const auto file = jpeg_file(noise(64 * 64 * 3, 5), 64, 64, JpegKind::rgb, 5);
    auto result = compress_image(file, CompressSettings::from({.lossless = true}));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_GT(result->optimized_size, result->original_size);
    EXPECT_EQ(result->optimized_size, result->bytes.size());
}

TEST(CompressResultRecord, CarriesNoMetadataAndNoAnimation) {
    const Bytes rgb = noise(16 * 16 * 3, 6);
    PngSpec png{.width = 16, .height = 16, .color_type = 2, .bit_depth = 8, .exif = exif_tiff(1)};
    png.samples.assign(rgb.begin(), rgb.end());
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    // This is the six-byte marker that precedes the TIFF data in a JPEG's Exif segment, used here
    // in front of the payload of the WebP fixture.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    for (auto b : exif_tiff(1)) exif.push_back(b);
    // Each input has something the output must drop: Exif data in the first three, a second frame
    // in the last two.
    const std::vector<Bytes> inputs = {
        with_exif_app1(jpeg_file(rgb, 16, 16, JpegKind::rgb), 1),
        png_file(png),
        webp_with_exif(webp_lossless_rgba(rgba, 16, 16), exif),
        webp_animation({rgba, filled(256, {0, 0, 0, 255})}, 16, 16),
        gif_file(16, 16, {{0, 0, 0}, {9, 9, 9}},
                 {{.width = 16, .height = 16, .indices = Bytes(256, 1)},
                  {.width = 16, .height = 16, .indices = Bytes(256, 0)}}),
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (bool lossless : {false, true}) {
            // The names are checked against a list of allowed chunks, so EXIF, ICCP, XMP, ANIM and
            // ANMF would all fail. "VP8 " ends in a space because chunk names are four characters
            // long.
            for (const auto& name : chunk_names(compressed(inputs[i], std::nullopt, lossless))) {
                EXPECT_TRUE(name == "VP8 " || name == "VP8L" || name == "VP8X" || name == "ALPH")
                    << "input " << i << " has chunk " << name;
            }
        }
    }
}

TEST(CompressAnimation, AnimatedGifGivesItsFirstFrame) {
    // The first frame covers only part of the 8x6 canvas, columns 2 to 5 and rows 1 to 3, so its
    // offset is tested as well. The second covers the whole canvas in a colour the first never
    // uses, so any trace of it would show.
    GifFrame first{.left = 2, .top = 1, .width = 4, .height = 3, .indices = {1, 2, 1, 2, 2, 1, 2, 1, 1, 1, 2, 2}};
    GifFrame second{.width = 8, .height = 6, .indices = Bytes(48, 3)};
    const std::vector<Rgb> palette = {{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {10, 10, 250}};
    // Lossless output allows the exact colour comparison below.
    const auto webp = compressed(gif_file(8, 6, palette, {first, second}), std::nullopt, true);
    int w = 0, h = 0;
    std::uint8_t* px = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = px + (y * 8 + x) * 4;
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            // Pixels the first frame does not cover must be transparent and not palette entry 0,
            // which is an opaque black.
            if (!inside) {
                EXPECT_EQ(p[3], 0) << x << "," << y;
                continue;
            }
            // The canvas position is shifted back by the frame's offset: (3, 1) reads index 1 of
            // the frame, which holds 2, and so expects {10, 250, 10}.
            const auto& c = palette[first.indices[(y - 1) * 4 + (x - 2)]];
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{c[0], c[1], c[2], 255}))
                << x << "," << y;
        }
    }
    WebPFree(px);
}

// ---------------------------------------------------------------------------
// Failure texts.

Bytes grey_png(std::uint32_t w, std::uint32_t h, int orientation = 1) {
    // One-bit grey keeps even the images thousands of pixels long small in memory and on disk.
    // Exif data is written only for an orientation other than 1, the upright one.
    PngSpec spec{.width = w, .height = h, .color_type = 0, .bit_depth = 1};
    spec.samples.assign(std::size_t(w) * h, 1);
    if (orientation != 1) spec.exif = exif_tiff(orientation);
    return png_file(spec);
}

struct SideCase {
    std::string name;
    Bytes file;
    std::string expected;  // empty: compresses
};

class SideLimit : public ::testing::TestWithParam<SideCase> {};

// An empty expectation is mapped to the marker that error_of returns on success.
TEST_P(SideLimit, AllowsExactly8000EitherWay) {
    EXPECT_EQ(error_of(GetParam().file), GetParam().expected.empty() ? "<compressed>" : GetParam().expected);
}

// Orientations 6 and 8 are quarter turns, so the error text must show width and height swapped
// compared with the stored ones.
INSTANTIATE_TEST_SUITE_P(
    Compress, SideLimit,
    ::testing::Values(SideCase{"Wide8000", grey_png(8000, 1), ""}, SideCase{"Tall8000", grey_png(1, 8000), ""},
                      SideCase{"Wide8001", grey_png(8001, 1), "image too large: 8001x1"},
                      SideCase{"Tall8001", grey_png(1, 8001), "image too large: 1x8001"},
                      // The limit applies to the upright image.
                      SideCase{"TallStoredTurnedWide", grey_png(1, 8001, 6), "image too large: 8001x1"},
                      SideCase{"WideStoredTurnedTall", grey_png(8001, 1, 8), "image too large: 1x8001"}),
    [](const auto& info) { return info.param.name; });

// The cases are empty input, a known but unsupported signature, a GIF without frames, and a PNG
// header declaring 16384 x 16384 pixels, which would take 1 GiB as 8-bit RGBA.
TEST(CompressFailure, DecodeFailuresArePrefixed) {
    EXPECT_EQ(error_of({}), "decode failed: The image format could not be determined");
    EXPECT_EQ(error_of({'B', 'M', 0, 0, 0, 0, 0, 0}), "decode failed: The image format Bmp is not supported");
    EXPECT_EQ(error_of(gif_file(4, 4, {{1, 2, 3}}, {})), "decode failed: The end of the image has been reached");
    EXPECT_EQ(error_of(png_header_file(16384, 16384, 6, 8)), "decode failed: Memory limit exceeded");
}

// ---------------------------------------------------------------------------
// Longest-side limit.

// The WebP's own dimensions, which must agree with what the result reports.
std::pair<int, int> webp_size(const Bytes& webp) {
    int w = 0, h = 0;
    if (!WebPGetInfo(webp.data(), webp.size(), &w, &h)) ADD_FAILURE() << "not a WebP";
    return {w, h};
}

// A max_side of 0 stands for no limit.
struct LimitCase {
    std::string name;
    Bytes file;
    std::uint32_t max_side;
    std::string expected;  // "WxH" of the output, or the failure text
};

class LongestSide : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LongestSide, GivesTheOutputSizeOrTheFailure) {
    const auto& c = GetParam();
    auto result = compress_image(c.file, CompressSettings::from({.max_side = c.max_side}));
    // A case that should fail but compresses is caught too, because its "WxH" text cannot equal
    // the error text.
    if (!result) {
        EXPECT_EQ(result.error(), c.expected);
        return;
    }
    EXPECT_EQ(std::to_string(result->width) + "x" + std::to_string(result->height), c.expected);
    EXPECT_EQ(webp_size(result->bytes), std::make_pair(int(result->width), int(result->height)));
    EXPECT_EQ(result->optimized_size, result->bytes.size());
}

// Stored as 1600x900 and turned by orientation 6, the picture is 900x1600 upright. A limit of 1280
// then gives a width of 900 * 1280 / 1600 = 720.
Bytes stored_wide_jpeg_turned_tall() {
    Bytes rgb(1600 * 900 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 7 / 3);
    return with_exif_app1(jpeg_file(rgb, 1600, 900, JpegKind::rgb, 85), 6);
}

// The shorter side scales in proportion: 100 * 2560 / 9000 is 28.4 and gives 28, and 100 * 8500 /
// 9000 is 94.4 and gives 94. For 3000x1 the result would be 0.34, which is held at 1. A limit
// above the longer side never enlarges, so 10000 leaves 9000x100 to be refused.
INSTANTIATE_TEST_SUITE_P(
    Compress, LongestSide,
    ::testing::Values(
        // Orientation first, then the limit on the upright picture's longer side.
        LimitCase{"PortraitPhotoTurnedBy6", stored_wide_jpeg_turned_tall(), 1280, "720x1280"},
        // The 8000-pixel rule is judged on the output when there is a limit.
        LimitCase{"PanoramaResized", grey_png(9000, 100), 2560, "2560x28"},
        LimitCase{"PanoramaWithoutLimit", grey_png(9000, 100), 0, "image too large: 9000x100"},
        LimitCase{"PanoramaUnderAWideLimit", grey_png(9000, 100), 10000, "image too large: 9000x100"},
        LimitCase{"LimitAboveTheRuleStillBounded", grey_png(9000, 100), 8500, "image too large: 8500x94"},
        LimitCase{"ThinLineKeepsOnePixel", grey_png(3000, 1), 1024, "1024x1"}),
    [](const auto& info) { return info.param.name; });

// An image within the limit takes exactly the path it takes without one.
TEST(LongestSideUntouched, WithinTheLimitIsByteIdenticalToNoLimit) {
    for (const auto& p : pictures()) {
        const Bytes png = as_png(p);
        auto plain = compress_image(png, {});
        ASSERT_TRUE(plain) << plain.error();
        // The first limit equals the longer side, 40 for the gradient, and shows that the boundary
        // itself causes no resize; 1024 lies well above all the pictures. The comparison also
        // needs default-constructed settings to match what from gives when only max_side is set.
        for (std::uint32_t limit : {std::uint32_t(p.width > p.height ? p.width : p.height), 1024u}) {
            auto limited = compress_image(png, CompressSettings::from({.max_side = limit}));
            ASSERT_TRUE(limited) << limited.error();
            EXPECT_EQ(limited->bytes, plain->bytes) << p.name << " at " << limit;
        }
    }
}

}  // namespace
}  // namespace orlinex::image
