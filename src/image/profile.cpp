// Embedded colour profiles through Little CMS 2: judging them and converting
// pixels from their colours to sRGB.
#include "image/profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/handle.h"
#include "core/parallel_parts.h"
#include "image/decoders.h"
#include "image/matrix_shaper.h"

namespace orlinex::image {
namespace detail {
namespace {

using Profile = Handle<void, cmsCloseProfile>;
using Transform = Handle<void, cmsDeleteTransform>;

// How far an embedded profile's colorants (XYZ, D50) and transfer curves
// (linear light, 0 to 1) may lie from sRGB's and still be sRGB. Cameras and
// image editors write sRGB with tabulated curves and rounded colorants; the
// nearest other spaces differ by far more (Display P3's red by 0.08; a pure
// 2.2 gamma curve by 0.0035 in the mid-tones).
constexpr double kColorantTolerance = 0.003;
constexpr float kCurveTolerance = 0.0015f;

float srgb_to_linear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

bool is_srgb_curve(const void* tag) {
    if (tag == nullptr) return false;
    const auto* curve = static_cast<const cmsToneCurve*>(tag);
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
        const float v = float(i) / kSteps;
        if (std::fabs(cmsEvalToneCurveFloat(curve, v) - srgb_to_linear(v)) > kCurveTolerance) return false;
    }
    return true;
}

// Whether the profile describes sRGB: checked on its colorants and curves
// (a few tag reads), so that an sRGB image costs no transform. A profile that
// also carries rendering tables is still sRGB when its colorimetry is.
bool describes_srgb(cmsHPROFILE profile, ColourSpace space) {
    if (space == ColourSpace::grey) return is_srgb_curve(cmsReadTag(profile, cmsSigGrayTRCTag));
    if (space != ColourSpace::rgb) return false;
    const auto& srgb = srgb_colorants();
    for (std::size_t i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, kColorantTags[i]));
        if (xyz == nullptr || std::fabs(xyz->X - srgb[i].X) > kColorantTolerance ||
            std::fabs(xyz->Y - srgb[i].Y) > kColorantTolerance || std::fabs(xyz->Z - srgb[i].Z) > kColorantTolerance) {
            return false;
        }
        if (!is_srgb_curve(cmsReadTag(profile, kCurveTags[i]))) return false;
    }
    return true;
}

cmsColorSpaceSignature signature_of(ColourSpace space) {
    switch (space) {
        case ColourSpace::grey:
            return cmsSigGrayData;
        case ColourSpace::rgb:
            return cmsSigRgbData;
        case ColourSpace::cmyk:
            return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

struct Judged {
    ProfileUse use = ProfileUse::srgb;
    Profile profile;  // set for ProfileUse::convert
};

Judged judge(std::span<const std::uint8_t> icc, ColourSpace space) {
    if (icc.empty()) return {};
    Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!profile) return {ProfileUse::unusable, nullptr};
    const cmsProfileClassSignature cls = cmsGetDeviceClass(profile.get());
    if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass ||
        cmsGetColorSpace(profile.get()) != signature_of(space)) {
        return {ProfileUse::unusable, nullptr};
    }
    if (describes_srgb(profile.get(), space)) return {};
    return {ProfileUse::convert, std::move(profile)};
}

// A layout of interleaved samples: `colours` channels of the space, then
// `extra` ones (alpha, or the copies of grey in an RGBA array) that the
// transform skips and leaves as they are.
cmsUInt32Number layout(ColourSpace space, unsigned extra, bool deep, bool inverted = false) {
    const int pt = space == ColourSpace::grey ? PT_GRAY : space == ColourSpace::rgb ? PT_RGB : PT_CMYK;
    const unsigned colours = space == ColourSpace::grey ? 1 : space == ColourSpace::rgb ? 3 : 4;
    return COLORSPACE_SH(pt) | CHANNELS_SH(colours) | EXTRA_SH(extra) | BYTES_SH(deep ? 2 : 1) |
           FLAVOR_SH(inverted ? 1 : 0);
}

// Into sRGB: perceptual where the profile has a perceptual table, which only
// a table-based profile carries; relative colorimetric with black point
// compensation otherwise, as for matrix profiles. Little CMS's optimised
// 8-bit path for matrix profiles is exact to the level; at 16 bits it would
// go through a sampled table that is several levels off near black, so
// 16-bit samples take the exact, slower path.
Transform to_srgb(cmsHPROFILE source, cmsUInt32Number in, cmsUInt32Number out, bool exact = false) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    const bool perceptual = cmsIsTag(source, cmsSigAToB0Tag) != 0;
    const cmsUInt32Number flags =
        (perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION) | (exact || T_BYTES(in) == 2 ? cmsFLAGS_NOOPTIMIZE : 0);
    return Transform(cmsCreateTransform(source, in, srgb.get(), out,
                                        perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC, flags));
}

// Grey has one channel, so every possible value is converted once, exactly,
// into a table of RGB triples that the pixels then look up.
template <typename T>
void convert_grey(cmsHPROFILE profile, DecodedImage& image, std::span<const T> grey, unsigned grey_channels, T* out,
                  unsigned out_channels) {
    constexpr std::size_t kValues = std::size_t(1) << (8 * sizeof(T));
    std::vector<T> ramp(kValues);
    for (std::size_t v = 0; v < kValues; ++v) ramp[v] = static_cast<T>(v);
    std::vector<T> table(kValues * 3);
    const bool deep = sizeof(T) == 2;
    const Transform transform =
        to_srgb(profile, layout(ColourSpace::grey, 0, deep), layout(ColourSpace::rgb, 0, deep), true);
    if (!transform) return;
    cmsDoTransform(transform.get(), ramp.data(), table.data(), static_cast<cmsUInt32Number>(kValues));
    const std::size_t pixels = std::size_t(image.width) * image.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const T* rgb = &table[std::size_t(grey[i * grey_channels]) * 3];
        T* d = out + i * out_channels;
        d[0] = rgb[0];
        d[1] = rgb[1];
        d[2] = rgb[2];
    }
}

// Runs the transform over `pixels` pixels, `in_stride` and `out_stride`
// bytes each, in place when both point at the same array. A large image is
// split among the processor's cores: a run changes nothing in the transform,
// so the parts can run at the same time.
void run(cmsHTRANSFORM transform, const void* in, void* out, std::size_t pixels, std::size_t in_stride,
         std::size_t out_stride, bool spare_processors) {
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    constexpr std::size_t kPixelsPerPart = std::size_t(1) << 20;
    run_in_parts(pixels, parts_to_use(spare_processors), kPixelsPerPart, [=](std::size_t from, std::size_t to) {
        constexpr std::size_t kChunk = std::size_t(1) << 20;
        for (std::size_t done = from; done < to; done += kChunk) {
            const std::size_t n = std::min(kChunk, to - done);
            cmsDoTransform(transform, src + done * in_stride, dst + done * out_stride, static_cast<cmsUInt32Number>(n));
        }
    });
}

DecodedPixelType colour_type_for(DecodedPixelType grey) {
    switch (grey) {
        case DecodedPixelType::grey8:
            return DecodedPixelType::rgb8;
        case DecodedPixelType::grey_alpha8:
            return DecodedPixelType::rgba8;
        case DecodedPixelType::grey16:
            return DecodedPixelType::rgb16;
        case DecodedPixelType::grey_alpha16:
            return DecodedPixelType::rgba16;
        default:
            return grey;
    }
}

}  // namespace

std::vector<std::uint8_t> copy_profile(std::span<const std::uint8_t> icc, Budget& budget) {
    if (icc.size() > kMaxProfileBytes || !budget.take(icc.size())) return {};
    return {icc.begin(), icc.end()};
}

std::vector<std::uint8_t> assemble_icc_segments(std::span<const IccSegment> segments, Budget& budget) {
    if (segments.empty()) return {};
    const unsigned count = segments[0].count;
    if (count == 0 || segments.size() != count) return {};
    std::array<const IccSegment*, 256> by_sequence{};
    for (const auto& segment : segments) {
        if (segment.count != count || segment.sequence == 0 || segment.sequence > count ||
            by_sequence[segment.sequence] != nullptr) {
            return {};
        }
        by_sequence[segment.sequence] = &segment;
    }
    // The profile's own header (its first four bytes) declares its size, which
    // is judged before anything is copied.
    const auto head = by_sequence[1]->bytes;
    if (head.size() < 4) return {};
    const std::size_t declared =
        std::size_t(head[0]) << 24 | std::size_t(head[1]) << 16 | std::size_t(head[2]) << 8 | head[3];
    if (declared > kMaxProfileBytes) return {};
    std::size_t total = 0;
    for (unsigned i = 1; i <= count; ++i) total += by_sequence[i]->bytes.size();
    if (total < declared || !budget.take(declared)) return {};
    std::vector<std::uint8_t> icc;
    icc.reserve(declared);
    for (unsigned i = 1; i <= count && icc.size() < declared; ++i) {
        const auto part = by_sequence[i]->bytes.first(std::min(by_sequence[i]->bytes.size(), declared - icc.size()));
        icc.insert(icc.end(), part.begin(), part.end());
    }
    return icc;
}

bool converts(std::span<const std::uint8_t> icc, ColourSpace space) {
    return !icc.empty() && judge(icc, space).use == ProfileUse::convert;
}

void convert_to_srgb(DecodedImage& image, ColourSpace space, std::span<const std::uint8_t> icc, Budget& budget,
                     bool rgba8, bool opaque_rgb8, bool spare_processors) {
    if (space == ColourSpace::cmyk) return;
    Judged judged = judge(icc, space);
    if (judged.use != ProfileUse::convert) return;
    const bool deep = is_16_bit(image.type);
    const std::size_t pixels = std::size_t(image.width) * image.height;
    const unsigned channels = channel_count(image.type);
    // The result has colour channels, and alpha where the source has it or
    // the caller asks for RGBA and does not take opaque RGB.
    DecodedPixelType type = channels == 4 ? image.type : colour_type_for(image.type);
    if (rgba8 && !deep && !(opaque_rgb8 && type == DecodedPixelType::rgb8)) type = DecodedPixelType::rgba8;
    DecodedImage fresh;
    if (type != image.type) {
        if (!budget.take(sample_bytes(image.width, image.height, type))) return;
        fresh = DecodedImage::allocate(image.width, image.height, type);
    }
    DecodedImage& target = type != image.type ? fresh : image;
    const unsigned out_channels = channel_count(type);
    if (out_channels == 4 && channels != 4 && channels != 2) {
        // Opaque: the transform leaves the alpha channel as it finds it.
        for (std::size_t i = 0; i < pixels; ++i) target.samples8[4 * i + 3] = 255;
    }
    if (space == ColourSpace::grey) {
        if (deep) {
            convert_grey<std::uint16_t>(judged.profile.get(), image, image.samples16.span(), channels,
                                        target.samples16.data(), out_channels);
        } else {
            convert_grey<std::uint8_t>(judged.profile.get(), image, image.samples8.span(), channels,
                                       target.samples8.data(), out_channels);
        }
        for (std::size_t i = 0; channels == 2 && i < pixels; ++i) {
            if (deep) {
                target.samples16[4 * i + 3] = image.samples16[2 * i + 1];
            } else {
                target.samples8[4 * i + 3] = image.samples8[2 * i + 1];
            }
        }
    } else {
        // The colour engine decides whether the profile can be used at all,
        // also where our own tables then do the work; its transform is then
        // only built, not optimised for use.
        const auto fast = deep ? std::nullopt : MatrixShaperToSrgb::from(judged.profile.get());
        const Transform transform = to_srgb(judged.profile.get(), layout(ColourSpace::rgb, channels - 3, deep),
                                            layout(ColourSpace::rgb, out_channels - 3, deep), fast.has_value());
        if (!transform) return;
        if (fast) {
            const std::uint8_t* in = image.samples8.data();
            std::uint8_t* out = target.samples8.data();
            constexpr std::size_t kPixelsPerPart = std::size_t(1) << 20;
            run_in_parts(pixels, parts_to_use(spare_processors), kPixelsPerPart, [&](std::size_t from, std::size_t to) {
                fast->run(in + from * channels, out + from * out_channels, to - from, channels, out_channels);
            });
        } else {
            const std::size_t bytes = deep ? 2 : 1;
            const void* in = deep ? static_cast<const void*>(image.samples16.data()) : image.samples8.data();
            void* out = deep ? static_cast<void*>(target.samples16.data()) : target.samples8.data();
            run(transform.get(), in, out, pixels, channels * bytes, out_channels * bytes, spare_processors);
        }
    }
    if (type != image.type) image = std::move(fresh);
}

bool cmyk_to_srgb(std::span<const std::uint8_t> icc, const std::uint8_t* cmyk, DecodedImage& image,
                  bool spare_processors) {
    if (icc.empty()) return false;
    Judged judged = judge(icc, ColourSpace::cmyk);
    if (judged.use != ProfileUse::convert) return false;
    const unsigned channels = channel_count(image.type);
    const Transform transform = to_srgb(judged.profile.get(), layout(ColourSpace::cmyk, 0, false, true),
                                        layout(ColourSpace::rgb, channels - 3, false));
    if (!transform) return false;
    const std::size_t pixels = std::size_t(image.width) * image.height;
    std::uint8_t* out = image.samples8.data();
    // The transform skips the alpha channel: it is set opaque here.
    if (channels == 4) {
        for (std::size_t i = 0; i < pixels; ++i) out[4 * i + 3] = 255;
    }
    run(transform.get(), cmyk, out, pixels, 4, channels, spare_processors);
    return true;
}

}  // namespace detail

std::vector<std::uint8_t> embedded_profile(std::span<const std::uint8_t> file) {
    detail::Budget budget(DECODE_ALLOC_LIMIT);
    switch (detect_format(file).value_or(ImageFormat::Tiff)) {
        case ImageFormat::Png:
            return detail::png_profile(file, budget);
        case ImageFormat::Jpeg:
            return detail::jpeg_profile(file, budget);
        case ImageFormat::WebP:
            return detail::webp_profile(file, budget);
        case ImageFormat::Heif:
        case ImageFormat::Avif:
            return detail::heif_profile(file, budget);
        default:
            return {};
    }
}

ProfileUse profile_use(std::span<const std::uint8_t> icc, ColourSpace space) {
    detail::Judged judged = detail::judge(icc, space);
    if (judged.use != ProfileUse::convert) return judged.use;
    // The colour engine may still refuse to build a transform from what it read.
    const bool cmyk = space == ColourSpace::cmyk;
    const auto transform = detail::to_srgb(judged.profile.get(), detail::layout(space, 0, false, cmyk),
                                           detail::layout(ColourSpace::rgb, 0, false));
    return transform ? ProfileUse::convert : ProfileUse::unusable;
}

}  // namespace orlinex::image
