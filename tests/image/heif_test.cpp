// HEIF and AVIF: files written by heif-enc and avifenc at build time (see
// make_heif_files.sh), decoded through decode_image and compared with
// libheif's own decode and with the colours they were drawn in.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fixtures.h"
#include "image/compress.h"
#include "image/decode.h"
#include "image/decoders.h"
#include "image/estimate.h"
#include "image/preview.h"
#include "image/profile.h"

namespace orlinex::image {
namespace {

using namespace testing;
using T = DecodedPixelType;

Bytes read_fixture(const std::string& name) {
    std::ifstream in(std::string(ORLINEX_HEIF_FILES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

DecodedImage decoded(const Bytes& file, DecodeOptions options = {.rgba8 = true, .to_srgb = true}) {
    auto result = decode_image(file, options);
    if (!result) ADD_FAILURE() << result.error();
    return result ? std::move(*result) : DecodedImage{};
}

std::string error_of(const Bytes& file) {
    auto result = decode_image(file, {.rgba8 = true, .to_srgb = true});
    return result ? std::string("<decoded>") : result.error();
}

// The pixel at (x, y) as 8-bit RGBA.
std::array<int, 4> pixel(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
    const auto rgba = convert_to_rgba(image);
    const std::size_t i = (std::size_t(y) * image.width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

void expect_near(const std::array<int, 4>& got, const std::array<int, 4>& want, int tolerance,
                 const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
    }
}

// libheif's own decode of the primary image as 8-bit RGBA, transformations
// applied; samples of more than 8 bits are reduced to 8 with rounding.
struct Reference {
    int width = 0, height = 0;
    std::vector<int> rgba;
};
Reference libheif_decode(const Bytes& file) {
    Reference ref;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    EXPECT_EQ(heif_context_read_from_memory(ctx.get(), file.data(), file.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(ctx.get(), &handle).code, heif_error_Ok);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> h(handle, heif_image_handle_release);
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    heif_image* img = nullptr;
    EXPECT_EQ(heif_decode_image(handle, &img, heif_colorspace_RGB,
                                deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA, nullptr)
                  .code,
              heif_error_Ok);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> i(img, heif_image_release);
    ref.width = heif_image_get_width(img, heif_channel_interleaved);
    ref.height = heif_image_get_height(img, heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < ref.height; ++y) {
        for (int x = 0; x < ref.width * 4; ++x) {
            if (deep) {
                const int max = (1 << bits) - 1;
                // libheif fills a missing alpha channel with all bits set.
                const int v = std::min(p[y * stride + 2 * x] | p[y * stride + 2 * x + 1] << 8, max);
                ref.rgba.push_back((v * 255 + max / 2) / max);
            } else {
                ref.rgba.push_back(p[y * stride + x]);
            }
        }
    }
    return ref;
}

// ---------------------------------------------------------------------------
// Detection from the ftyp box's major brand.

Bytes ftyp(const char* brand) {
    Bytes head(16, 0);
    head[3] = 0x18;
    std::memcpy(&head[4], "ftyp", 4);
    std::memcpy(&head[8], brand, 4);
    return head;
}

TEST(HeifDetect, MajorBrandsNameTheFormat) {
    for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
        EXPECT_EQ(detect_format(ftyp(brand)), ImageFormat::Heif) << brand;
    }
    for (const char* brand : {"avif", "avis"}) EXPECT_EQ(detect_format(ftyp(brand)), ImageFormat::Avif) << brand;
    EXPECT_EQ(detect_format(read_fixture("sequence.avif")), ImageFormat::Avif);
    // Video and other ISO files are not images.
    for (const char* brand : {"mp42", "isom", "qt  ", "crx "}) EXPECT_EQ(detect_format(ftyp(brand)), std::nullopt);
    EXPECT_EQ(format_name(ImageFormat::Heif), "Heif");
}

// ---------------------------------------------------------------------------
// Every file: upright size, layout, and pixels as libheif itself decodes them.

struct FileCase {
    std::string file;
    std::uint32_t width, height;
    bool alpha;
    bool deep;
};

class HeifFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(HeifFiles, DecodeLikeLibheif) {
    const auto& c = GetParam();
    const Bytes file = read_fixture(c.file);
    // Colours stay as stored here, to compare with libheif's samples.
    const auto image = decoded(file, {.rgba8 = true});
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(is_16_bit(image.type), c.deep);
    EXPECT_EQ(channel_count(image.type), c.alpha ? 4u : (c.deep ? 3u : 4u));

    const Reference ref = libheif_decode(file);
    ASSERT_EQ(ref.width, int(c.width));
    ASSERT_EQ(ref.height, int(c.height));
    const auto rgba = convert_to_rgba(image);
    int worst = 0;
    for (std::size_t i = 0; i < ref.rgba.size(); ++i) worst = std::max(worst, std::abs(int(rgba[i]) - ref.rgba[i]));
    EXPECT_LE(worst, 1);

    // The header tells the same size before decoding.
    const auto header = read_header(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(header->alpha, c.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeifFiles,
    ::testing::Values(FileCase{"plain.heic", 64, 48, false, false}, FileCase{"lossless.heic", 64, 48, false, false},
                      FileCase{"alpha.heic", 64, 32, true, false}, FileCase{"deep10.heic", 16, 64, false, true},
                      FileCase{"plain.avif", 64, 48, false, false}, FileCase{"lossless.avif", 64, 48, false, false},
                      FileCase{"alpha.avif", 64, 32, true, false}, FileCase{"deep10.avif", 16, 64, false, true},
                      FileCase{"deep12.avif", 16, 64, false, true}, FileCase{"grid.avif", 128, 128, false, false},
                      FileCase{"irot90_exif6.avif", 48, 64, false, false}, FileCase{"imir1.avif", 64, 48, false, false},
                      FileCase{"clap.avif", 32, 24, false, false}, FileCase{"sequence.avif", 64, 48, true, false},
                      FileCase{"tiled_p3.heic", 600, 400, false, false}),
    [](const auto& info) {
        std::string name = info.param.file;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// ---------------------------------------------------------------------------
// Geometry: the corners of the drawn picture (red top left, green top right,
// blue bottom left, grey bottom right) where the container puts them.

struct Corners {
    std::array<int, 4> top_left, top_right, bottom_left, bottom_right;
};
constexpr std::array<int, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kGrey{128, 128, 128, 255};

struct GeometryCase {
    std::string file;
    Corners corners;
};

class HeifGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(HeifGeometry, CornersLandUpright) {
    const auto& c = GetParam();
    const auto image = decoded(read_fixture(c.file));
    ASSERT_GT(image.width, 0u);
    const std::uint32_t r = image.width - 1, b = image.height - 1;
    // Lossy files keep a flat block's colour within a few levels.
    const int tolerance = c.file.starts_with("plain") ? 12 : 1;
    expect_near(pixel(image, 0, 0), c.corners.top_left, tolerance, "top left");
    expect_near(pixel(image, r, 0), c.corners.top_right, tolerance, "top right");
    expect_near(pixel(image, 0, b), c.corners.bottom_left, tolerance, "bottom left");
    expect_near(pixel(image, r, b), c.corners.bottom_right, tolerance, "bottom right");
}

INSTANTIATE_TEST_SUITE_P(Files, HeifGeometry,
                         ::testing::Values(GeometryCase{"plain.heic", {kRed, kGreen, kBlue, kGrey}},
                                           GeometryCase{"lossless.heic", {kRed, kGreen, kBlue, kGrey}},
                                           GeometryCase{"plain.avif", {kRed, kGreen, kBlue, kGrey}},
                                           GeometryCase{"grid.avif", {kRed, kGreen, kBlue, kGrey}},
                                           // A quarter turn anticlockwise; the EXIF orientation 6
                                           // (a quarter clockwise) is not applied on top.
                                           GeometryCase{"irot90_exif6.avif", {kGreen, kGrey, kRed, kBlue}},
                                           // Mirrored left to right.
                                           GeometryCase{"imir1.avif", {kGreen, kRed, kGrey, kBlue}},
                                           // The top-left 32 × 24 only.
                                           GeometryCase{"clap.avif", {kRed, kGrey, kGrey, kGrey}},
                                           // A sequence's first frame.
                                           GeometryCase{"sequence.avif", {kRed, kGreen, kBlue, kGrey}}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// ---------------------------------------------------------------------------
// Alpha, straight whether the file stores it premultiplied or not.

TEST(HeifAlpha, StraightAlphaAsDrawn) {
    for (const char* file : {"alpha.avif", "alpha_premultiplied.avif", "alpha.heic"}) {
        const auto image = decoded(read_fixture(file));
        ASSERT_EQ(image.type, T::rgba8) << file;
        expect_near(pixel(image, 5, 5), {255, 0, 0, 255}, 1, file);
        expect_near(pixel(image, 50, 20), {0, 0, 255, 128}, 2, file);
    }
}

// ---------------------------------------------------------------------------
// 10 and 12 bits: kept at 16 and rounded to 8 by the conversion, never cut.

TEST(HeifDepth, DeepSamplesRoundToEightBits) {
    for (const char* file : {"deep10.avif", "deep12.avif", "deep10.heic"}) {
        const Bytes bytes = read_fixture(file);
        const auto image = decoded(bytes);
        EXPECT_EQ(image.type, T::rgb16) << file;
        const Reference ref = libheif_decode(bytes);
        const auto rgba = convert_to_rgba(image);
        ASSERT_EQ(rgba.size(), ref.rgba.size());
        int mismatches = 0;
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            if (rgba[i] != ref.rgba[i] && mismatches++ < 3)
                ADD_FAILURE() << i << ": " << int(rgba[i]) << " vs " << ref.rgba[i];
        }
        EXPECT_EQ(mismatches, 0) << file;
    }
}

// ---------------------------------------------------------------------------
// Colour: Display P3 from an nclx box or an ICC profile, to sRGB.

// A file of one flat colour, written by libheif's AV1 or HEVC encoder, with
// `icc` as its colour profile. (An nclx box is written by avifenc; libheif's
// HEVC encoder and heif-enc write none.) 64 × 64, since smaller HEVC images
// are written as a one-tile grid.
Bytes heif_with_profile(heif_compression_format format, std::array<std::uint8_t, 3> colour, const Bytes& icc) {
    heif_image* raw = nullptr;
    EXPECT_EQ(heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code, heif_error_Ok);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
    heif_image_add_plane(raw, heif_channel_interleaved, 64, 64, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) std::memcpy(p + y * stride + 3 * x, colour.data(), 3);
    }
    heif_image_set_raw_color_profile(raw, "prof", icc.data(), icc.size());
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(ctx.get(), format, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    EXPECT_EQ(heif_context_encode_image(ctx.get(), raw, encoder, nullptr, nullptr).code, heif_error_Ok);
    heif_encoder_release(encoder);
    struct Sink {
        static heif_error write(heif_context*, const void* data, size_t size, void* userdata) {
            auto* out = static_cast<Bytes*>(userdata);
            out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                        static_cast<const std::uint8_t*>(data) + size);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
        }
    };
    Bytes out;
    heif_writer writer{1, &Sink::write};
    EXPECT_EQ(heif_context_write(ctx.get(), &writer, &out).code, heif_error_Ok);
    return out;
}

TEST(HeifColour, DisplayP3ConvertsToTheSrgbOriginal) {
    // sRGB (200, 100, 50), stored as Display P3's (187, 105, 62).
    const std::array<int, 4> srgb{200, 100, 50, 255}, stored{187, 105, 62, 255};
    const Bytes p3 = rgb_profile(RgbSpace::display_p3);
    const Bytes icc_avif = heif_with_profile(heif_compression_AV1, {187, 105, 62}, p3);
    const Bytes icc_heic = heif_with_profile(heif_compression_HEVC, {187, 105, 62}, p3);
    EXPECT_EQ(profile_use(embedded_profile(icc_avif), ColourSpace::rgb), ProfileUse::convert);
    EXPECT_EQ(profile_use(embedded_profile(read_fixture("p3.avif")), ColourSpace::rgb), ProfileUse::convert);
    // A phone's tiled HEIC names P3 on its grid.
    EXPECT_EQ(profile_use(embedded_profile(read_fixture("tiled_p3.heic")), ColourSpace::rgb), ProfileUse::convert);
    for (const auto& [name, file] : {std::pair<std::string, Bytes>{"p3.avif", read_fixture("p3.avif")},
                                     {"icc avif", icc_avif},
                                     {"icc heic", icc_heic}}) {
        expect_near(pixel(decoded(file), 8, 8), srgb, 2, name + " converted");
        expect_near(pixel(decoded(file, {.rgba8 = true}), 8, 8), stored, 2, name + " as stored");
    }
}

TEST(HeifColour, NclxProfiles) {
    // sRGB, BT.709 and unspecified need no profile; PQ is taken as nominal.
    EXPECT_TRUE(detail::nclx_profile({.primaries = 1, .transfer = 13}).empty());
    EXPECT_TRUE(detail::nclx_profile({.primaries = 2, .transfer = 2}).empty());
    EXPECT_TRUE(detail::nclx_profile({.primaries = 1, .transfer = 1}).empty());
    EXPECT_TRUE(detail::nclx_profile({.primaries = 1, .transfer = 16}).empty());
    // Display P3 and BT.2020 primaries, and a linear curve, are converted.
    for (const auto& nclx : {detail::NclxColours{12, 13}, detail::NclxColours{9, 16}, detail::NclxColours{1, 8}}) {
        const auto icc = detail::nclx_profile(nclx);
        EXPECT_EQ(profile_use(icc, ColourSpace::rgb), ProfileUse::convert) << nclx.primaries << "/" << nclx.transfer;
    }
}

// ---------------------------------------------------------------------------
// Refusals and limits, decided from the boxes before any pixel is decoded.

// `file` with every occurrence of `from` after `after` replaced by `to`.
Bytes patched(Bytes file, std::string_view from, std::string_view to, std::size_t after = 0) {
    for (std::size_t i = after; i + from.size() <= file.size(); ++i) {
        if (std::memcmp(&file[i], from.data(), from.size()) == 0) std::memcpy(&file[i], to.data(), to.size());
    }
    return file;
}

// `file` with the width and height of every ispe box set to w × h.
Bytes with_ispe(Bytes file, std::uint32_t w, std::uint32_t h) {
    for (std::size_t i = 0; i + 16 <= file.size(); ++i) {
        if (std::memcmp(&file[i], "ispe", 4) != 0) continue;
        for (int k = 0; k < 4; ++k) {
            file[i + 8 + k] = static_cast<std::uint8_t>(w >> (24 - 8 * k));
            file[i + 12 + k] = static_cast<std::uint8_t>(h >> (24 - 8 * k));
        }
    }
    return file;
}

TEST(HeifRefusals, NonImageMif1) {
    Bytes file = patched(read_fixture("lossless.avif"), "avif", "mif1");
    file = patched(file, "av01", "unci");
    EXPECT_EQ(detect_format(file), ImageFormat::Heif);
    const std::string error = error_of(file);
    EXPECT_NE(error.find("'unci'"), std::string::npos) << error;
    EXPECT_NE(error.find("only HEVC and AV1"), std::string::npos) << error;
}

TEST(HeifRefusals, HeaderSizesBeyondTheBudget) {
    // A lying ispe: 30000 × 30000 would take 3.6 GB of samples.
    const Bytes huge = with_ispe(read_fixture("plain.avif"), 30000, 30000);
    EXPECT_EQ(error_of(huge), "Memory limit exceeded");
    // Beyond any side libheif accepts.
    EXPECT_EQ(error_of(with_ispe(read_fixture("plain.heic"), 100000, 64)), "Image size exceeds limit");
    // A small ispe that the coded image exceeds is refused, not overrun.
    EXPECT_NE(error_of(with_ispe(read_fixture("plain.avif"), 8, 8)), "<decoded>");
}

TEST(HeifRefusals, GridsThatCannotBeWholeFailBeforeDecoding) {
    const Bytes grid = read_fixture("grid.avif");
    // The grid's description: version, flags, rows - 1, columns - 1, then
    // the output width and height (16 bits each).
    const std::uint8_t two_by_two[] = {0, 0, 1, 1, 0, 128, 0, 128};
    const auto at = std::search(grid.begin(), grid.end(), std::begin(two_by_two), std::end(two_by_two)) - grid.begin();
    ASSERT_LT(std::size_t(at), grid.size());

    Bytes missing = grid;  // 3 × 3 places for the file's 4 tiles
    missing[at + 2] = missing[at + 3] = 2;
    EXPECT_EQ(error_of(missing), "Format error decoding Avif: the grid has 4 tiles for 3 × 3 places");

    Bytes uncovered = grid;  // 300 × 300 from four 64 × 64 tiles
    uncovered[at + 4] = uncovered[at + 6] = 1;
    uncovered[at + 5] = uncovered[at + 7] = 44;
    const auto ispe = std::search(uncovered.begin(), uncovered.end(), std::begin("ispe"), std::end("ispe") - 1);
    const std::size_t i = ispe - uncovered.begin();  // the grid's own, first in the file
    uncovered[i + 10] = uncovered[i + 14] = 1;
    uncovered[i + 11] = uncovered[i + 15] = 44;
    EXPECT_EQ(error_of(uncovered), "Format error decoding Avif: the grid's tiles do not cover its output size");
    EXPECT_FALSE(read_header(uncovered));

    Bytes disagreeing = grid;  // the grid says 100 × 100, its ispe 128 × 128
    disagreeing[at + 5] = disagreeing[at + 7] = 100;
    EXPECT_EQ(error_of(disagreeing),
              "Format error decoding Avif: the grid's output size is not the size its header declares");
}

TEST(HeifRefusals, DamagedFiles) {
    const Bytes file = read_fixture("plain.heic");
    for (const std::size_t keep : {std::size_t(12), std::size_t(40), file.size() / 2, file.size() - 10}) {
        const Bytes cut(file.begin(), file.begin() + keep);
        EXPECT_NE(error_of(cut), "<decoded>") << keep;
    }
}

TEST(HeifLimits, WiderThanTheEncoderTakes) {
    const auto result = compress_image(read_fixture("wide.avif"), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "image too large: 8200x16");
    // Fitted to a smaller side, it compresses.
    const auto fitted = compress_image(read_fixture("wide.avif"), {.max_side = 4000});
    ASSERT_TRUE(fitted) << fitted.error();
    EXPECT_EQ(fitted->width, 4000u);
}

TEST(HeifCompress, PhotoToWebp) {
    const auto result = compress_image(read_fixture("plain.heic"), {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->width, 64u);
    EXPECT_EQ(result->height, 48u);
    EXPECT_GT(compression_estimate(read_fixture("plain.heic"), false), 64u * 48u * 4u);
}

}  // namespace
}  // namespace orlinex::image

namespace orlinex::image {
namespace {

// ---------------------------------------------------------------------------
// The compare view's preview: what compression starts from, as a PNG.

TEST(HeifPreview, OnlyHeifAndAvifNeedOne) {
    EXPECT_TRUE(needs_preview(read_fixture("plain.heic")));
    EXPECT_TRUE(needs_preview(read_fixture("plain.avif")));
    EXPECT_FALSE(needs_preview(png_file({.width = 1, .height = 1, .color_type = 2, .samples = {1, 2, 3}})));
    EXPECT_FALSE(needs_preview(Bytes{}));
}

TEST(HeifPreview, IsTheDecodedPictureUprightInSrgb) {
    for (const char* name : {"irot90_exif6.avif", "p3.avif", "alpha.avif", "deep10.heic", "grid.avif"}) {
        const Bytes file = read_fixture(name);
        const auto preview = source_preview(file);
        ASSERT_TRUE(preview) << name << ": " << preview.error();
        EXPECT_EQ(detect_format(Bytes(preview->begin(), preview->end())), ImageFormat::Png) << name;
        const auto shown = decoded(Bytes(preview->begin(), preview->end()), {});
        const auto source = decoded(file);
        ASSERT_EQ(shown.width, source.width) << name;
        ASSERT_EQ(shown.height, source.height) << name;
        const auto a = convert_to_rgba(shown), b = convert_to_rgba(source);
        EXPECT_TRUE(std::equal(a.span().begin(), a.span().end(), b.span().begin())) << name;
    }
    const auto p3 = source_preview(read_fixture("p3.avif"));
    ASSERT_TRUE(p3);
    expect_near(pixel(decoded(Bytes(p3->begin(), p3->end()), {}), 4, 4), {200, 100, 50, 255}, 2, "preview of P3");
    EXPECT_FALSE(source_preview(with_ispe(read_fixture("plain.avif"), 30000, 30000)));
}

}  // namespace
}  // namespace orlinex::image
