// Embedded colour profiles: the same picture stored in sRGB, Display P3,
// Adobe RGB (1998) and ProPhoto RGB must come out as the sRGB picture.
#include "image/profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures.h"
#include "image/compress.h"
#include "image/decode.h"
#include "image/matrix_shaper.h"

namespace orlinex::image {
namespace {

using namespace testing;

constexpr int kW = 48, kH = 32;

// A smooth picture with saturated and neutral areas, 8-bit sRGB: smooth so
// that lossy encoding adds little of its own.
Bytes picture() {
    Bytes rgb;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Red runs from 20 to 250 across, green from 235 down to 15, and blue from 40 to 220
            // along the diagonal. None reaches 0 or 255, so the values fit a byte with room at
            // both ends.
            rgb.push_back(static_cast<std::uint8_t>(20 + x * 230 / (kW - 1)));
            rgb.push_back(static_cast<std::uint8_t>(235 - y * 220 / (kH - 1)));
            rgb.push_back(static_cast<std::uint8_t>(40 + (x + y) * 180 / (kW + kH - 2)));
        }
    }
    return rgb;
}

// Owns an lcms2 profile handle and closes it at the end of the scope. Pass it by reference or use
// its handle, but don't copy it: two copies would close the same handle.
struct Lcms {
    cmsHPROFILE profile;
    explicit Lcms(cmsHPROFILE p) : profile(p) {}
    explicit Lcms(const Bytes& icc)
        : profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))) {}
    ~Lcms() {
        // Opening a profile from damaged bytes yields a null handle, which must not be closed.
        if (profile != nullptr) cmsCloseProfile(profile);
    }
};

// Runs an lcms2 transform over `pixels` pixels.
template <typename Out, typename In>
std::vector<Out> transform(cmsHPROFILE from, cmsUInt32Number in_format, cmsHPROFILE to, cmsUInt32Number out_format,
                           const std::vector<In>& in, std::size_t pixels, std::size_t out_channels, int intent,
                           cmsUInt32Number flags) {
    cmsHTRANSFORM t = cmsCreateTransform(from, in_format, to, out_format, intent, flags);
    EXPECT_NE(t, nullptr);
    // Sized in elements of Out per pixel: 3 for RGB samples, but 1 for a cmsCIELab, which holds
    // its three values in one struct. If the transform could not be made, the test is marked
    // failed and the caller still gets a zeroed buffer of the expected length.
    std::vector<Out> out(pixels * out_channels);
    if (t != nullptr) {
        cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(pixels));
        cmsDeleteTransform(t);
    }
    return out;
}

// The picture in the colours of `icc`, at 8 or 16 bits.
std::vector<std::uint16_t> in_space(const Bytes& srgb_pixels, const Bytes& icc, bool deep) {
    Lcms srgb(cmsCreate_sRGBProfile()), target(icc);
    const std::size_t pixels = srgb_pixels.size() / 3;
    // The deep path has lcms2 write 16-bit samples directly, so the wide-gamut values keep their
    // precision instead of being rounded to 8 bits first.
    if (deep) {
        return transform<std::uint16_t>(srgb.profile, TYPE_RGB_8, target.profile, TYPE_RGB_16, srgb_pixels, pixels, 3,
                                        INTENT_RELATIVE_COLORIMETRIC, 0);
    }
    auto eight = transform<std::uint8_t>(srgb.profile, TYPE_RGB_8, target.profile, TYPE_RGB_8, srgb_pixels, pixels, 3,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    // Widens the type without scaling: an 8-bit 200 stays 200. Callers must therefore remember the
    // depth the samples were made at.
    return {eight.begin(), eight.end()};
}

// lcms2's own conversion of stored samples to sRGB, unoptimised and in
// floating point, rounded to 8 bits: the reference the output is held to.
Bytes reference_srgb(const std::vector<std::uint16_t>& samples, const Bytes& icc, cmsUInt32Number in_format,
                     std::size_t pixels, int intent = INTENT_RELATIVE_COLORIMETRIC,
                     cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION) {
    Lcms source(icc), srgb(cmsCreate_sRGBProfile());
    std::vector<double> out;
    // lcms2 reads memory in the layout the format names, so samples kept in 16-bit elements must
    // be packed into bytes before an 8-bit format can be used on them.
    if (T_BYTES(in_format) == 1) {
        const Bytes eight(samples.begin(), samples.end());
        out = transform<double>(source.profile, in_format, srgb.profile, TYPE_RGB_DBL, eight, pixels, 3, intent,
                                flags | cmsFLAGS_NOOPTIMIZE);
    } else {
        out = transform<double>(source.profile, in_format, srgb.profile, TYPE_RGB_DBL, samples, pixels, 3, intent,
                                flags | cmsFLAGS_NOOPTIMIZE);
    }
    Bytes rgb;
    // Colours outside sRGB come out below 0 or above 1 in floating point, so the clamp has to
    // precede the cast. Without it, 1.04 would round to 265 and wrap to 9; with it, the result is
    // 255.
    for (double v : out) rgb.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    return rgb;
}

Bytes rgb_of(const DecodedImage& image) {
    // Going through RGBA gives grey, RGB and alpha images one layout, from which alpha is then
    // dropped. Checks on alpha must use convert_to_rgba directly.
    const auto rgba = convert_to_rgba(image);
    Bytes rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// The RGB of what compress_image writes for `file`.
Bytes compressed_rgb(const Bytes& file, bool lossless) {
    // Compresses and decodes again, so comparisons see the pixels a reader of the output would
    // get, including what the encoder did to them.
    auto result = compress_image(file, CompressSettings::from({.lossless = lossless}));
    EXPECT_TRUE(result.ok()) << (result ? "" : result.error());
    // An empty result makes max_difference report 256 against a real picture, so a failed
    // compression cannot pass an upper bound there.
    if (!result) return {};
    auto out = decode_image(result->bytes);
    EXPECT_TRUE(out.ok());
    return out ? rgb_of(*out) : Bytes{};
}

int max_difference(const Bytes& a, const Bytes& b) {
    // Two bytes differ by at most 255, so 256 marks a size mismatch and exceeds the limits the
    // tests set.
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// Averages over samples, not pixels. The loop runs to the length of `a`, so `b` must be at least
// as long; unlike max_difference, this does not compare the sizes.
double mean_difference(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / a.size();
}

// Mean CIEDE2000 colour difference between two sRGB pictures.
double mean_delta_e(const Bytes& a, const Bytes& b) {
    // CIEDE2000 is defined on Lab values, so both pictures are first taken from sRGB to Lab by the
    // same transform, with one cmsCIELab for each pixel.
    Lcms srgb(cmsCreate_sRGBProfile()), lab(cmsCreateLab4Profile(nullptr));
    const std::size_t pixels = a.size() / 3;
    const auto la = transform<cmsCIELab>(srgb.profile, TYPE_RGB_8, lab.profile, TYPE_Lab_DBL, a, pixels, 1,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    const auto lb = transform<cmsCIELab>(srgb.profile, TYPE_RGB_8, lab.profile, TYPE_Lab_DBL, b, pixels, 1,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    double sum = 0;
    // The three ones are the weights for lightness, chroma and hue, left at their neutral value.
    for (std::size_t i = 0; i < pixels; ++i) sum += cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
    return pixels == 0 ? 0 : sum / pixels;
}

// The default piece is the largest that fits. A segment's 16-bit length counts its own two bytes,
// and the ICC header takes 14 more, so 65535 - 2 - 14 = 65519. Tests pass a smaller piece to
// spread a profile over several segments.
Bytes with_icc_app2(const Bytes& jpeg, const Bytes& icc, std::size_t piece = 65519) {
    return with_segments(jpeg, 0xE2, icc_segments(icc, piece));
}

PngSpec rgb_png(const std::vector<std::uint16_t>& samples, int depth) {
    return PngSpec{.width = kW, .height = kH, .color_type = 2, .bit_depth = depth, .samples = samples};
}

// Narrows by a plain cast, so the samples must already be in the 0 to 255 range; 16-bit samples
// would lose their high byte. Alpha is opaque.
Bytes rgba_of(const std::vector<std::uint16_t>& rgb) {
    Bytes rgba;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgba.insert(rgba.end(), {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2]), 255});
    }
    return rgba;
}

// ---------------------------------------------------------------------------
// Which profiles are sRGB, which convert, which are passed over.

struct UseCase {
    std::string name;
    Bytes icc;
    // The colour space of the pixels, which need not be that of the profile: the cases below pair
    // the two wrongly on purpose.
    ColourSpace space;
    ProfileUse use;
};

class ProfileUses : public ::testing::TestWithParam<UseCase> {};

TEST_P(ProfileUses, AreJudged) {
    EXPECT_EQ(profile_use(GetParam().icc, GetParam().space), GetParam().use);
}

Bytes builtin_srgb() {
    Lcms srgb(cmsCreate_sRGBProfile());
    cmsUInt32Number size = 0;
    // The first call has no buffer and just reports the size needed; the second fills a buffer of
    // that size.
    cmsSaveProfileToMem(srgb.profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(srgb.profile, out.data(), &size);
    return out;
}

// Takes its own copy, so the caller's profile stays whole. `keep` should not exceed the length,
// since resize would then append zeros instead of cutting.
Bytes truncated(Bytes icc, std::size_t keep) {
    icc.resize(keep);
    return icc;
}

// The profile with every tag's offset pointing past its end.
Bytes lying_tag_offsets(Bytes icc) {
    // The tag count is a big-endian 32-bit number at byte 128, of which the low two bytes are
    // enough here. The table follows at byte 132 in entries of 12 bytes: signature, offset, size.
    const std::size_t tags = std::size_t(icc[130]) << 8 | icc[131];
    const std::uint32_t far = 0x7FFFFF00;
    for (std::size_t t = 0; t < tags; ++t) {
        // Skips the entry's four-byte signature and overwrites its offset, high byte first. For
        // the first tag, bytes 136 to 139 become 7F FF FF 00, while the signature and size stay
        // plausible.
        for (int i = 0; i < 4; ++i) icc[132 + 12 * t + 4 + i] = static_cast<std::uint8_t>(far >> (24 - 8 * i));
    }
    return icc;
}

// An empty profile counts as sRGB. The "For" cases use readable profiles whose colour space does
// not match the pixels, which makes them unusable rather than convertible. HeaderOnly keeps
// exactly the 128 bytes of an ICC header, so even the tag count is gone, while Truncated at 200
// bytes still has the start of the tag table.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileUses,
    ::testing::Values(
        UseCase{"None", {}, ColourSpace::rgb, ProfileUse::srgb},
        UseCase{"LittleCmsSrgb", builtin_srgb(), ColourSpace::rgb, ProfileUse::srgb},
        UseCase{"ConstructedSrgb", rgb_profile(RgbSpace::srgb), ColourSpace::rgb, ProfileUse::srgb},
        UseCase{"CameraSrgb", tabulated_srgb_profile(), ColourSpace::rgb, ProfileUse::srgb},
        UseCase{"DisplayP3", rgb_profile(RgbSpace::display_p3), ColourSpace::rgb, ProfileUse::convert},
        UseCase{"AdobeRgb", rgb_profile(RgbSpace::adobe_rgb), ColourSpace::rgb, ProfileUse::convert},
        UseCase{"ProPhoto", rgb_profile(RgbSpace::prophoto), ColourSpace::rgb, ProfileUse::convert},
        UseCase{"Gamma22Grey", grey_profile(2.2), ColourSpace::grey, ProfileUse::convert},
        UseCase{"SrgbCurveGrey", grey_srgb_profile(), ColourSpace::grey, ProfileUse::srgb},
        UseCase{"Cmyk", cmyk_profile(), ColourSpace::cmyk, ProfileUse::convert},
        UseCase{"GreyForColour", grey_profile(2.2), ColourSpace::rgb, ProfileUse::unusable},
        UseCase{"ColourForGrey", rgb_profile(RgbSpace::display_p3), ColourSpace::grey, ProfileUse::unusable},
        UseCase{"ColourForCmyk", rgb_profile(RgbSpace::adobe_rgb), ColourSpace::cmyk, ProfileUse::unusable},
        UseCase{"Truncated", truncated(rgb_profile(RgbSpace::display_p3), 200), ColourSpace::rgb, ProfileUse::unusable},
        UseCase{"HeaderOnly", truncated(rgb_profile(RgbSpace::display_p3), 128), ColourSpace::rgb,
                ProfileUse::unusable},
        UseCase{"LyingTagOffsets", lying_tag_offsets(rgb_profile(RgbSpace::display_p3)), ColourSpace::rgb,
                ProfileUse::unusable},
        UseCase{"NotAProfile", Bytes(600, 0x5A), ColourSpace::rgb, ProfileUse::unusable}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The picture in each space and format comes out as sRGB.

enum class Container { png8, png16, jpeg, webp };

struct SpaceCase {
    std::string name;
    Container container;
    RgbSpace space;
};

// Runs one picture through each pairing of container and colour space. Both tests build their file
// with make, then compare the compressed output either with lcms2's conversion of the stored
// samples or with the original sRGB picture.
class WideGamutFixtures : public ::testing::TestWithParam<SpaceCase> {
protected:
    // The fixture file, and the samples its decoder delivers without conversion.
    struct Fixture {
        Bytes file;
        std::vector<std::uint16_t> stored;
        bool deep = false;
    };
    // Converts the sRGB picture into the wanted space, stores those samples with the matching
    // profile, and decodes the file again to learn what was really stored.
    static Fixture make(const SpaceCase& c) {
        const Bytes icc = rgb_profile(c.space);
        const bool deep = c.container == Container::png16;
        const auto samples = in_space(picture(), icc, deep);
        Fixture f{.deep = deep};
        switch (c.container) {
            case Container::png8:
            case Container::png16:
                f.file = png_with_profile(rgb_png(samples, deep ? 16 : 8), icc);
                break;
            case Container::jpeg:
                f.file = with_icc_app2(jpeg_file(Bytes(samples.begin(), samples.end()), kW, kH, JpegKind::rgb, 95), icc,
                                       1000);
                break;
            case Container::webp:
                f.file = webp_with_chunk(webp_lossless_rgba(rgba_of(samples), kW, kH), "ICCP", icc);
                break;
        }
        // The samples are read back from the file instead of reusing `samples`, because JPEG
        // changes them. The reference conversion must start from the same values as the code under
        // test, or JPEG loss would count as a conversion error.
        auto stored = decode_image(f.file);
        EXPECT_TRUE(stored.ok());
        // Sixteen-bit samples are kept at full depth for the reference. Eight-bit ones go through
        // rgb_of, which removes the alpha channel a WebP image may carry.
        if (stored && is_16_bit(stored->type)) {
            f.stored.assign(stored->samples16.span().begin(), stored->samples16.span().end());
        } else if (stored) {
            const Bytes rgb = rgb_of(*stored);
            f.stored.assign(rgb.begin(), rgb.end());
        }
        return f;
    }
};

TEST_P(WideGamutFixtures, LosslessOutputIsLittleCmsConversion) {
    const auto& c = GetParam();
    const Fixture f = make(c);
    // The profile must come back byte for byte from the container, including a JPEG where it is
    // split into pieces. Otherwise a later mismatch could come from reading the profile rather
    // than from the conversion.
    EXPECT_EQ(embedded_profile(f.file), rgb_profile(c.space));
    const Bytes out = compressed_rgb(f.file, true);
    // The format has to match how `stored` was filled: 16-bit values read as 8-bit would be cut to
    // their low bytes.
    const Bytes expected = reference_srgb(f.stored, rgb_profile(c.space), f.deep ? TYPE_RGB_16 : TYPE_RGB_8, kW * kH);
    // One level is allowed for rounding, since the reference is computed in floating point and
    // rounded just once at the end.
    EXPECT_LE(max_difference(out, expected), 1);
    const double mean = mean_difference(out, picture());
    // An 8-bit trip through a wider space loses a little; JPEG adds its own.
    if (c.container != Container::jpeg) {
        EXPECT_LE(mean, 1.5);
    }
    std::cout << "[ figures  ] " << c.name << ": lossless max vs lcms2 " << max_difference(out, expected)
              << ", mean vs sRGB picture " << mean << "\n";
}

TEST_P(WideGamutFixtures, LossyOutputIsCloseToTheSrgbPicture) {
    const auto& c = GetParam();
    const Bytes out = compressed_rgb(make(c).file, false);
    // A perceptual measure suits lossy output better than a limit on single samples, where a few
    // pixels altered by the encoder could exceed a bound that says little about the visible
    // colour.
    const double delta_e = mean_delta_e(out, picture());
    EXPECT_LE(delta_e, 1.5);
    // Without the conversion the stored values would be read as sRGB.
    const Bytes unconverted = rgb_of(*decode_image(make(c).file));
    // The second figure shows how far off the colours would be if the profile were ignored. It is
    // printed for comparison and is not checked.
    std::cout << "[ figures  ] " << c.name << ": lossy mean dE2000 " << delta_e
              << " (stored values read as sRGB: " << mean_delta_e(unconverted, picture()) << ")\n";
}

std::vector<SpaceCase> space_cases() {
    std::vector<SpaceCase> cases;
    const std::pair<Container, std::string> containers[] = {
        {Container::png8, "Png8"}, {Container::png16, "Png16"}, {Container::jpeg, "Jpeg"}, {Container::webp, "WebP"}};
    const std::pair<RgbSpace, std::string> spaces[] = {
        {RgbSpace::display_p3, "DisplayP3"}, {RgbSpace::adobe_rgb, "AdobeRgb"}, {RgbSpace::prophoto, "ProPhoto"}};
    // Four containers times three spaces give twelve cases, with names such as Png8DisplayP3. The
    // parts are joined without punctuation because GoogleTest accepts just letters, digits and
    // underscores in these names.
    for (const auto& [container, cname] : containers) {
        for (const auto& [space, sname] : spaces) cases.push_back({cname + sname, container, space});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Spaces, WideGamutFixtures, ::testing::ValuesIn(space_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// sRGB, by profile or by chunk, and profiles that cannot be used, give the
// same bytes as the file without any profile.

struct SameCase {
    std::string name;
    Bytes file;
    Bytes plain;  // the same image without a profile
};

class SameAsWithoutProfile : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameAsWithoutProfile, GivesTheSameBytes) {
    const auto& c = GetParam();
    // Both files are compressed with the same settings in each mode. Equal bytes mean more than
    // equal pixels: the output may not differ in metadata either, so a profile that is passed over
    // must leave no trace.
    for (bool lossless : {false, true}) {
        auto with = compress_image(c.file, CompressSettings::from({.lossless = lossless}));
        auto without = compress_image(c.plain, CompressSettings::from({.lossless = lossless}));
        ASSERT_TRUE(with.ok()) << with.error();
        ASSERT_TRUE(without.ok()) << without.error();
        EXPECT_EQ(with->bytes, without->bytes) << (lossless ? "lossless" : "lossy");
    }
}

// Built on the first call and shared afterwards by reference. The values are 8-bit levels in
// 16-bit elements, the form PngSpec takes its samples in.
const std::vector<std::uint16_t>& picture_samples() {
    static const std::vector<std::uint16_t> samples = [] {
        const Bytes p = picture();
        return std::vector<std::uint16_t>(p.begin(), p.end());
    }();
    return samples;
}

Bytes plain_jpeg() {
    return jpeg_file(picture(), kW, kH, JpegKind::rgb, 95);
}
Bytes plain_webp() {
    return webp_lossless_rgba(rgba_of(picture_samples()), kW, kH);
}
Bytes plain_png() {
    return png_file(rgb_png(picture_samples(), 8));
}

// A PNG whose iCCP chunk holds `payload` as written, for damaged ones.
Bytes png_with_raw_iccp(Bytes payload) {
    PngSpec spec = rgb_png(picture_samples(), 8);
    spec.iccp = std::move(payload);
    return png_file(spec);
}

// An iCCP payload: the profile's name "x", its end, method 0, the stream.
Bytes iccp_payload(const Bytes& compressed) {
    // The vector starts out zeroed, so bytes 1 and 2 already hold the name's terminator and
    // compression method 0. Just the name and the stream from byte 3 on need writing.
    Bytes p(compressed.size() + 3);
    p[0] = 'x';
    std::copy(compressed.begin(), compressed.end(), p.begin() + 3);
    return p;
}

// The zlib stream an iCCP chunk holds.
Bytes zlib_of(const Bytes& raw) {
    // compressBound gives the worst-case size, so the buffer is large enough. compress2 then
    // replaces `size` with the length it really wrote, and the resize cuts off the unused tail,
    // which would otherwise end up in the chunk.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), raw.size(), 9);
    out.resize(size);
    return out;
}

// A JPEG profile segment set whose first piece declares `declared` bytes.
std::vector<Bytes> declaring(std::size_t declared) {
    Bytes icc = rgb_profile(RgbSpace::display_p3);
    // The first four bytes of an ICC profile give its size, high byte first. For 16 << 20 they
    // become 01 00 00 00, while the data itself keeps its real length, so the claim and the
    // contents disagree.
    for (int i = 0; i < 4; ++i) icc[i] = static_cast<std::uint8_t>(declared >> (24 - 8 * i));
    return icc_segments(icc, 1000);
}

// A WebP whose ICCP chunk is announced but holds nothing (libwebpmux will
// not write one, so a four-byte chunk is emptied afterwards).
Bytes webp_with_empty_iccp(const Bytes& webp) {
    Bytes file = webp_with_chunk(webp, "ICCP", {1, 2, 3, 4});
    const auto at = std::search(file.begin(), file.end(), std::begin("ICCP"), std::begin("ICCP") + 4) - file.begin();
    // A chunk is a four-byte name, a four-byte size and the payload, so the payload starts 8 bytes
    // after the name and ends at 12. Being of even length, it has no padding byte to remove as
    // well.
    file.erase(file.begin() + at + 8, file.begin() + at + 12);
    // The chunk must now declare zero bytes, or a reader would take the start of the next chunk
    // for its payload.
    std::fill(file.begin() + at + 4, file.begin() + at + 8, std::uint8_t{0});
    // The RIFF size counts what follows the first 8 bytes of the file, and it is stored low byte
    // first. It has to be set after the erase, since the file is four bytes shorter by then.
    const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return file;
}

// Works on its own copy, so the caller's pieces can be reused for other cases. `index` must name
// an existing piece. The remaining pieces keep their own sequence numbers and total, which leaves
// a gap.
std::vector<Bytes> without_piece(std::vector<Bytes> pieces, std::size_t index) {
    pieces.erase(pieces.begin() + std::ptrdiff_t(index));
    return pieces;
}

std::vector<SameCase> same_cases() {
    const Bytes p3 = rgb_profile(RgbSpace::display_p3);
    PngSpec srgb_chunk = rgb_png(picture_samples(), 8);
    // This file carries both an sRGB chunk and a valid Display P3 profile. The expected output is
    // that of the plain PNG, so the sRGB chunk has to win.
    srgb_chunk.srgb = true;
    srgb_chunk.iccp = iccp_payload(zlib_of(p3));
    const auto p3_pieces = icc_segments(p3, 200);
    auto zero_piece = icc_segments(Bytes{}, 1);
    // A bare segment header: the identifier with its closing zero, then piece 1 of 1, with no
    // profile bytes behind it.
    zero_piece.push_back({'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1});
    return {
        {"PngSrgbProfile", png_with_profile(rgb_png(picture_samples(), 8), rgb_profile(RgbSpace::srgb)), plain_png()},
        {"PngCameraSrgb", png_with_profile(rgb_png(picture_samples(), 8), tabulated_srgb_profile()), plain_png()},
        {"PngSrgbChunkBeatsProfile", png_file(srgb_chunk), plain_png()},
        {"JpegSrgbProfile", with_icc_app2(plain_jpeg(), builtin_srgb(), 500), plain_jpeg()},
        {"WebPSrgbProfile", webp_with_chunk(plain_webp(), "ICCP", tabulated_srgb_profile()), plain_webp()},
        // Profiles that cannot be used.
        {"PngTruncatedProfile", png_with_raw_iccp(iccp_payload(zlib_of(truncated(p3, 300)))), plain_png()},
        {"PngDamagedDeflate", png_with_raw_iccp(iccp_payload(truncated(zlib_of(p3), 40))), plain_png()},
        {"PngGreyProfile", png_with_profile(rgb_png(picture_samples(), 8), grey_profile(1.8)), plain_png()},
        {"JpegPieceMissing", with_segments(plain_jpeg(), 0xE2, without_piece(p3_pieces, 1)), plain_jpeg()},
        {"JpegPieceRepeated",
         with_segments(plain_jpeg(), 0xE2,
                       [&] {
                           auto v = p3_pieces;
                           // Overwrites the second piece with the first, so the number of segments
                           // still matches the declared total, but sequence number 1 appears twice
                           // and 2 is missing.
                           v[1] = v[0];
                           return v;
                       }()),
         plain_jpeg()},
        {"JpegZeroLength", with_segments(plain_jpeg(), 0xE2, zero_piece), plain_jpeg()},
        {"Jpeg16MegabytesDeclared", with_segments(plain_jpeg(), 0xE2, declaring(16u << 20)), plain_jpeg()},
        {"JpegTruncated", with_segments(plain_jpeg(), 0xE2, icc_segments(truncated(p3, p3.size() - 100), 1000)),
         plain_jpeg()},
        {"WebPZeroLength", webp_with_empty_iccp(plain_webp()), plain_webp()},
        {"WebPTruncated", webp_with_chunk(plain_webp(), "ICCP", truncated(p3, 200)), plain_webp()},
        {"WebPCmykProfile", webp_with_chunk(plain_webp(), "ICCP", cmyk_profile()), plain_webp()},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, SameAsWithoutProfile, ::testing::ValuesIn(same_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Profile pieces, grey, alpha and CMYK.

// The quick conversion for matrix profiles, over a grid through the whole
// 8-bit cube, against the exact colour math: within a level, RGB to RGB and
// RGBA in place with alpha untouched.
TEST(MatrixShaper, IsWithinALevelOfTheExactConversion) {
    // Steps of 5 from 0 to 255 give 52 levels including both ends, so the grid has 52 * 52 * 52 =
    // 140608 pixels.
    Bytes grid, rgba;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                grid.insert(grid.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
                // Alpha varies from pixel to pixel, so a conversion that overwrote or shifted it
                // would be noticed.
                rgba.insert(rgba.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(r ^ b)});
            }
    const std::size_t pixels = grid.size() / 3;
    for (const RgbSpace space : {RgbSpace::display_p3, RgbSpace::adobe_rgb, RgbSpace::prophoto}) {
        SCOPED_TRACE(int(space));
        const Bytes icc = rgb_profile(space);
        Lcms source(icc);
        const auto fast = detail::MatrixShaperToSrgb::from(source.profile);
        ASSERT_TRUE(fast.has_value());
        Bytes out(grid.size());
        // The last two arguments are the channels per pixel read and written: three to three here,
        // four to four for the RGBA run below.
        fast->run(grid.data(), out.data(), pixels, 3, 3);
        const Bytes exact =
            reference_srgb(std::vector<std::uint16_t>(grid.begin(), grid.end()), icc, TYPE_RGB_8, pixels);
        EXPECT_LE(max_difference(out, exact), 1);
        Bytes in_place = rgba;
        // Source and destination are the same buffer, so a pixel must be read in full before its
        // result is written.
        fast->run(in_place.data(), in_place.data(), pixels, 4, 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(in_place[4 * i + 3], rgba[4 * i + 3]);
            // The colours must equal the RGB run exactly, not just closely. The bound of one level
            // checked above therefore holds for the RGBA path too.
            ASSERT_TRUE(std::equal(&in_place[4 * i], &in_place[4 * i + 3], &out[3 * i])) << i;
        }
    }
}

// Profiles it does not describe exactly go to the general transform: a curve
// that starts above black (a black point to compensate), a table-based
// profile, a grey one.
TEST(MatrixShaper, LeavesOtherProfilesToTheGeneralTransform) {
    const cmsFloat64Number lifted[] = {2.2, 1.0, 0.0, 0.0, 0.0, 0.05, 0.0};  // Y = X^2.2 + 0.05
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 5, lifted);
    // One curve fills all three channel slots, so it is freed once, after the profile has been
    // created from it.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    Lcms lifted_black(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    // At X = 0 the curve gives 0.05 rather than 0, so black in this profile is lighter than sRGB
    // black and the quick path has to decline it.
    EXPECT_FALSE(detail::MatrixShaperToSrgb::from(lifted_black.profile).has_value());
    Lcms table(cmyk_profile()), grey(grey_profile(2.2));
    EXPECT_FALSE(detail::MatrixShaperToSrgb::from(table.profile).has_value());
    EXPECT_FALSE(detail::MatrixShaperToSrgb::from(grey.profile).has_value());
}

TEST(JpegProfilePieces, JoinInSequenceOrderWhateverTheirFileOrder) {
    const Bytes p3 = rgb_profile(RgbSpace::display_p3);
    auto pieces = icc_segments(p3, 97);
    // With more than three pieces the reversal really changes the file order; a single piece would
    // pass without testing the joining.
    ASSERT_GT(pieces.size(), 3u);
    std::reverse(pieces.begin(), pieces.end());
    EXPECT_EQ(embedded_profile(with_segments(plain_jpeg(), 0xE2, pieces)), p3);
}

TEST(GreyProfiles, ConvertGreyThroughTheGreyProfile) {
    const Bytes icc = grey_profile(1.8);
    std::vector<std::uint16_t> grey8, grey16;
    for (int i = 0; i < kW * kH; ++i) {
        // A ramp over the 1536 pixels from 0 to the full scale of each depth, so both ends of the
        // grey curve are covered. The largest product, 1535 * 65535, still fits an int.
        grey8.push_back(static_cast<std::uint16_t>(i * 255 / (kW * kH - 1)));
        grey16.push_back(static_cast<std::uint16_t>(i * 65535 / (kW * kH - 1)));
    }
    const Bytes grey_bytes(grey8.begin(), grey8.end());
    const struct {
        const char* name;
        Bytes file;
        // A reference to grey8 or grey16, which must therefore outlive the table and stay
        // unchanged while it is in use.
        const std::vector<std::uint16_t>& samples;
        cmsUInt32Number format;
    } cases[] = {
        {"png8", png_with_profile({.width = kW, .height = kH, .color_type = 0, .bit_depth = 8, .samples = grey8}, icc),
         grey8, TYPE_GRAY_8},
        {"png16",
         png_with_profile({.width = kW, .height = kH, .color_type = 0, .bit_depth = 16, .samples = grey16}, icc),
         grey16, TYPE_GRAY_16},
    };
    for (const auto& c : cases) {
        const Bytes expected = reference_srgb(c.samples, icc, c.format, kW * kH);
        EXPECT_LE(max_difference(compressed_rgb(c.file, true), expected), 1) << c.name;
        // The gamma differs from sRGB's: the conversion is visible.
        EXPECT_GT(max_difference(expected, rgb_of(*decode_image(c.file))), 5) << c.name;
    }
    // A grey JPEG: its decoded samples are the reference's input.
    const Bytes jpeg = with_icc_app2(jpeg_file(grey_bytes, kW, kH, JpegKind::grey), icc);
    const auto stored = decode_image(jpeg);
    ASSERT_TRUE(stored.ok());
    // The image has one sample per pixel, so the decoded samples can go to the reference as
    // TYPE_GRAY_8 without rearranging. Using them instead of grey_bytes keeps JPEG loss out of the
    // comparison.
    const std::vector<std::uint16_t> stored_grey(stored->samples8.span().begin(), stored->samples8.span().end());
    EXPECT_LE(max_difference(compressed_rgb(jpeg, true), reference_srgb(stored_grey, icc, TYPE_GRAY_8, kW * kH)), 1);
}

TEST(AlphaUnderConversion, StaysAsStored) {
    const Bytes icc = rgb_profile(RgbSpace::prophoto);
    for (int depth : {8, 16}) {
        PngSpec spec{.width = kW, .height = kH, .color_type = 6, .bit_depth = depth};
        const Bytes p = picture();
        for (int i = 0; i < kW * kH; ++i) {
            // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535 and 1 becomes
            // 257. Both depths thus describe the same picture, and the same 8-bit alpha is
            // expected back from each.
            const int scale = depth == 16 ? 257 : 1;
            for (int c = 0; c < 3; ++c) spec.samples.push_back(static_cast<std::uint16_t>(p[3 * i + c] * scale));
            // 37 is odd, so i * 37 % 256 passes through all 256 alpha values in 256 pixels, from
            // fully transparent to opaque.
            spec.samples.push_back(static_cast<std::uint16_t>((i * 37 % 256) * scale));
        }
        auto result = compress_image(png_with_profile(spec, icc), CompressSettings::from({.lossless = true}));
        ASSERT_TRUE(result.ok()) << result.error();
        auto out = decode_image(result->bytes);
        ASSERT_TRUE(out.ok());
        const auto rgba = convert_to_rgba(*out);
        bool changed = false;
        for (int i = 0; i < kW * kH; ++i) {
            // Fully transparent pixels may lose their colour in the encoder, never their alpha.
            ASSERT_EQ(rgba[4 * i + 3], i * 37 % 256) << "pixel " << i << " at " << depth << " bits";
            // Green in a pixel that is not fully transparent is enough as evidence. Without this
            // check, a run that skipped the conversion altogether would pass the alpha test.
            if (rgba[4 * i + 3] != 0 && rgba[4 * i + 1] != p[3 * i + 1]) changed = true;
        }
        EXPECT_TRUE(changed) << "the colours were not converted at " << depth << " bits";
    }
}

TEST(CmykProfiles, ConvertThroughTheProfileRatherThanTheInversion) {
    Bytes cmyk;
    for (int i = 0; i < kW * kH; ++i) {
        const int x = i % kW, y = i / kW;
        // The four channels stay within a byte at the far corner, x = 47 and y = 31: they are 20,
        // 38, 206 and 99. No value wraps, so the picture stays smooth.
        cmyk.insert(cmyk.end(), {std::uint8_t(255 - x * 5), std::uint8_t(255 - y * 7), std::uint8_t(128 + x + y),
                                 std::uint8_t(255 - (x + y) * 2)});
    }
    const Bytes plain = jpeg_file(cmyk, kW, kH, JpegKind::cmyk);
    const Bytes icc = cmyk_profile();
    const Bytes file = with_icc_app2(plain, icc, 2000);
    // The CMYK samples as libjpeg gives them back.
    tjhandle tj = tjInitDecompress();
    Bytes stored(std::size_t(kW) * kH * 4);
    // A pitch of 0 means tightly packed rows, which matches the buffer of width * height * 4
    // bytes. TJPF_CMYK asks for the four channels without a conversion to RGB, so these are the
    // values before any profile is applied.
    ASSERT_EQ(tjDecompress2(tj, plain.data(), plain.size(), stored.data(), kW, 0, kH, TJPF_CMYK, 0), 0);
    tjDestroy(tj);
    // libjpeg's CMYK is inverted (255 is no ink); the reference takes ink amounts.
    std::vector<std::uint16_t> ink;
    // A stored 255 becomes 0 ink and a stored 0 becomes 255, full coverage.
    for (std::uint8_t v : stored) ink.push_back(static_cast<std::uint16_t>(255 - v));
    // CMYK is held to the perceptual intent without black point compensation, unlike the RGB and
    // grey references, which use the function's defaults.
    const Bytes expected = reference_srgb(ink, icc, TYPE_CMYK_8, kW * kH, INTENT_PERCEPTUAL, 0);
    const Bytes out = compressed_rgb(file, true);
    EXPECT_LE(max_difference(out, expected), 1);
    // The same picture without its profile must come out clearly different, which shows that the
    // profile was used and not the plain inversion.
    EXPECT_GT(max_difference(out, compressed_rgb(plain, true)), 5);
}

// Writes the profile fuzz target's seeds when ORLINEX_WRITE_PROFILE_SEEDS
// names a folder (fuzz/seeds/image_profile): small files with each kind of
// embedded profile, well-formed and damaged. Each is checked here for how its
// profile reads.
TEST(ProfileSeeds, ReadAsExpected) {
    const Bytes p3 = rgb_profile(RgbSpace::display_p3);
    const Bytes tiny = jpeg_file(filled(64, {200, 30, 90}), 8, 8, JpegKind::rgb);
    const Bytes tiny_webp = webp_lossless_rgba(filled(64, {200, 30, 90, 128}), 8, 8);
    PngSpec tiny_png{.width = 8, .height = 8, .color_type = 2, .bit_depth = 8};
    tiny_png.samples.assign(8 * 8 * 3, 100);
    PngSpec tiny_grey{.width = 8, .height = 8, .color_type = 0, .bit_depth = 16};
    tiny_grey.samples.assign(64, 30000);
    PngSpec damaged = tiny_png;
    // Cut after 50 bytes, the zlib stream cannot be unpacked to a whole profile, though the name
    // and method before it are well formed.
    damaged.iccp = iccp_payload(truncated(zlib_of(p3), 50));
    const struct {
        const char* name;
        Bytes file;
        bool read;  // whether a profile is read from it
    } seeds[] = {
        {"p3.png", png_with_profile(tiny_png, p3), true},
        {"grey16_gamma.png", png_with_profile(tiny_grey, grey_profile(1.8)), true},
        {"damaged_iccp.png", png_file(damaged), false},
        {"p3_pieces.jpg", with_icc_app2(tiny, p3, 100), true},
        {"cmyk_profile.jpg",
         with_icc_app2(jpeg_file(filled(64, {10, 200, 30, 40}), 8, 8, JpegKind::cmyk), cmyk_profile(), 4000), true},
        {"piece_missing.jpg", with_segments(tiny, 0xE2, without_piece(icc_segments(p3, 100), 2)), false},
        {"declares_16mb.jpg", with_segments(tiny, 0xE2, declaring(16u << 20)), false},
        {"adobe.webp", webp_with_chunk(tiny_webp, "ICCP", rgb_profile(RgbSpace::adobe_rgb)), true},
        {"empty_iccp.webp", webp_with_empty_iccp(tiny_webp), false},
    };
    // Null when the variable is not set; the loop then does its checks and writes no files.
    const char* folder = std::getenv("ORLINEX_WRITE_PROFILE_SEEDS");
    for (const auto& seed : seeds) {
        // An empty embedded_profile means that no profile was read, which is the expected answer
        // for the damaged seeds.
        EXPECT_EQ(!embedded_profile(seed.file).empty(), seed.read) << seed.name;
        // Compression must succeed for the damaged seeds too: a bad profile is passed over and
        // does not make the picture fail.
        EXPECT_TRUE(compress_image(seed.file, {}).ok()) << seed.name;
        if (folder != nullptr) {
            // The folder must already exist, as opening a file does not create it. Binary mode
            // keeps the bytes from being altered on platforms that translate line ends.
            std::ofstream out(std::filesystem::path(folder) / seed.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.file.data()), std::streamsize(seed.file.size()));
        }
    }
}

}  // namespace
}  // namespace orlinex::image
