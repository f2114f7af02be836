// Entry points of the image unit.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "checks.h"
#include "entry_points.h"
#include "image/compress.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/limits.h"
#include "image/profile.h"
#include "image/settings.h"
#include "image/shooting_details.h"

namespace orlinex::fuzz {
namespace {

using image::ColourSpace;
using image::DecodedImage;
using image::DecodedPixelType;
using image::ProfileUse;

// Profiles larger than this are passed over by the decoders.
constexpr std::size_t kMaxProfileBytes = std::size_t(4) << 20;

// Encoding is far slower than decoding, so the compression entry point only
// encodes images up to this many pixels; larger ones are left to the decode
// entry point, which goes up to the decoder's own memory limit.
constexpr std::uint64_t kMaxEncodePixels = 256 * 256;

// Decoding a large image in the instrumented build takes seconds (an
// 8000 × 8000 canvas about twenty), which would stall the fuzzer on the many
// inputs whose header merely claims a large size. Inputs whose header
// declares more pixels than this are skipped; the refusals of sizes beyond
// the limits are covered by the image unit's own tests.
constexpr std::uint64_t kMaxDecodePixels = 1 << 20;

std::uint32_t be16(Input d, std::size_t at) {
    return std::uint32_t(d[at]) << 8 | d[at + 1];
}
std::uint32_t le16(Input d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8;
}
std::uint32_t le24(Input d, std::size_t at) {
    return le16(d, at) | std::uint32_t(d[at + 2]) << 16;
}
std::uint32_t be32(Input d, std::size_t at) {
    return be16(d, at) << 16 | be16(d, at + 2);
}

// The pixel count a file's header declares, read from the fixed places the
// formats keep it; nothing when it cannot be told this way.
std::optional<std::uint64_t> declared_pixels(Input d) {
    const auto format = image::detect_format(d);
    if (!format) return std::nullopt;
    switch (*format) {
        case image::ImageFormat::Png:
            if (d.size() >= 24) return std::uint64_t(be32(d, 16)) * be32(d, 20);
            break;
        case image::ImageFormat::Gif:
            if (d.size() >= 10) return std::uint64_t(le16(d, 6)) * le16(d, 8);
            break;
        case image::ImageFormat::WebP:
            if (d.size() >= 30 && std::memcmp(d.data() + 12, "VP8X", 4) == 0) {
                return std::uint64_t(le24(d, 24) + 1) * (le24(d, 27) + 1);
            }
            if (d.size() >= 30 && std::memcmp(d.data() + 12, "VP8 ", 4) == 0) {
                return std::uint64_t(le16(d, 26) & 0x3FFF) * (le16(d, 28) & 0x3FFF);
            }
            if (d.size() >= 25 && std::memcmp(d.data() + 12, "VP8L", 4) == 0) {
                const std::uint32_t bits = le24(d, 21) | std::uint32_t(d[24]) << 24;
                return std::uint64_t((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
            }
            break;
        case image::ImageFormat::Jpeg: {
            // The largest frame header among the markers, walked by length.
            std::uint64_t largest = 0;
            for (std::size_t at = 2; at + 9 <= d.size();) {
                if (d[at] != 0xFF) {
                    ++at;
                    continue;
                }
                const std::uint8_t marker = d[at + 1];
                if (marker == 0xFF || marker == 0x00) {  // fill byte, or a stuffed byte in entropy data
                    at += marker == 0xFF ? 1 : 2;
                    continue;
                }
                const bool frame =
                    marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (frame) largest = std::max(largest, std::uint64_t(be16(d, at + 5)) * be16(d, at + 7));
                at +=
                    2 + (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 ? 0 : be16(d, at + 2));
            }
            return largest;
        }
        default:
            break;
    }
    return std::nullopt;
}

bool too_large_to_fuzz(Input data) {
    const auto pixels = declared_pixels(data);
    return pixels && *pixels > kMaxDecodePixels;
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

Status check_decoded(const DecodedImage& decoded) {
    const std::uint64_t samples = std::uint64_t(decoded.width) * decoded.height * image::channel_count(decoded.type);
    const bool wide = image::is_16_bit(decoded.type);
    const std::uint64_t held = wide ? decoded.samples16.size() : decoded.samples8.size();
    if (held != samples) {
        return broken("the sample array does not match the image size",
                      size_text(decoded.width, decoded.height) + ", " + std::to_string(held) + " samples");
    }
    if (samples * (wide ? 2 : 1) > image::DECODE_ALLOC_LIMIT) {
        return broken("the sample array exceeds the decode memory limit", size_text(decoded.width, decoded.height));
    }
    return ok_status();
}

// Whether two RGBA arrays hold the same samples, or only the same alpha.
bool same_samples(const image::SampleArray<std::uint8_t>& a, const image::SampleArray<std::uint8_t>& b,
                  bool alpha_only) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = alpha_only ? 3 : 0; i < a.size(); i += alpha_only ? 4 : 1) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The quality of the lossy run: the last four bytes of the input read as a
// float, so that the fuzzer reaches NaN, infinities, negatives and fractions.
// Trailing bytes after the image data do not change what the decoders see.
float quality_from(Input data) {
    float quality = image::DEFAULT_QUALITY;
    if (data.size() >= 4) std::memcpy(&quality, data.data() + data.size() - 4, sizeof quality);
    return quality;
}

// A WebP file is "RIFF", its size less eight as a little-endian u32, "WEBP".
Status check_webp_file(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
        return broken("the output is not a WebP file");
    }
    const std::uint32_t riff = std::uint32_t(bytes[4]) | std::uint32_t(bytes[5]) << 8 | std::uint32_t(bytes[6]) << 16 |
                               std::uint32_t(bytes[7]) << 24;
    if (std::uint64_t(riff) + 8 != bytes.size()) return broken("the RIFF size does not match the output size");
    return ok_status();
}

// Lossless output decodes to the same RGBA, except for the colour of fully
// transparent pixels, which the encoder may change.
Status check_lossless(const DecodedImage& source, const DecodedImage& output) {
    const auto expected = image::convert_to_rgba(source);
    const auto got = image::convert_to_rgba(output);
    if (expected.size() != got.size()) return broken("lossless output has another size");
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        const bool transparent = expected[i + 3] == 0 && got[i + 3] == 0;
        const std::size_t channels = transparent ? 0 : 4;
        for (std::size_t k = 0; k < channels; ++k) {
            if (expected[i + k] != got[i + k]) {
                return broken("lossless output differs from the source", "pixel " + std::to_string(i / 4));
            }
        }
    }
    return ok_status();
}

Status check_compressed(Input data, const DecodedImage& source, const image::CompressSettings& settings) {
    const std::string mode = settings.lossless ? "lossless" : "lossy";
    auto result = image::compress_image(data, settings);
    if (!result) return broken(mode + " compression of a decodable image failed", result.error());
    if (result->width != source.width || result->height != source.height) {
        return broken(mode + " compression reports another size",
                      size_text(result->width, result->height) + " for " + size_text(source.width, source.height));
    }
    if (result->original_size != data.size()) return broken("original_size is not the input size");
    if (result->optimized_size != result->bytes.size()) return broken("optimized_size is not the output size");
    if (auto s = check_webp_file(result->bytes); !s) return s;

    auto output = image::decode_image(result->bytes);
    if (!output) return broken(mode + " output does not decode", output.error());
    if (output->width != source.width || output->height != source.height) {
        return broken(mode + " output decodes to another size", size_text(output->width, output->height));
    }
    if (settings.lossless) return check_lossless(source, *output);
    return ok_status();
}

}  // namespace

Status image_decode(Input data) {
    if (too_large_to_fuzz(data)) return ok_status();
    auto decoded = image::decode_image(data);
    if (!decoded) {
        if (decoded.error().empty()) return broken("decode_image failed without a text");
        auto straight = image::decode_image(data, {.rgba8 = true});
        if (straight) return broken("decoding straight to RGBA accepted what decode_image refuses", decoded.error());
        return ok_status();
    }
    if (auto s = check_decoded(*decoded); !s) return s;
    const auto rgba = image::convert_to_rgba(*decoded);
    if (rgba.size() != std::size_t(decoded->width) * decoded->height * 4) {
        return broken("convert_to_rgba gave the wrong number of samples");
    }
    // Decoding straight into RGBA is only a shortcut to the same samples.
    auto straight = image::decode_image(data, {.rgba8 = true});
    if (!straight) return broken("decoding straight to RGBA failed", straight.error());
    if (auto s = check_decoded(*straight); !s) return s;
    if (!same_samples(rgba, image::convert_to_rgba(*straight), false)) {
        return broken("decoding straight to RGBA gave other samples");
    }
    return ok_status();
}

Status image_profile(Input data) {
    const auto icc = image::embedded_profile(data);
    if (icc.size() > kMaxProfileBytes) return broken("a profile beyond the size limit was read");
    ProfileUse uses[3] = {};
    const ColourSpace spaces[3] = {ColourSpace::grey, ColourSpace::rgb, ColourSpace::cmyk};
    for (int i = 0; i < 3; ++i) {
        uses[i] = image::profile_use(icc, spaces[i]);
        if (icc.empty() && uses[i] != ProfileUse::srgb) return broken("no profile was not taken as sRGB");
    }
    if (too_large_to_fuzz(data)) return ok_status();
    auto stored = image::decode_image(data);
    auto converted = image::decode_image(data, {.rgba8 = true, .to_srgb = true});
    if (stored.ok() != converted.ok()) {
        return broken("a colour profile changed whether the image decodes",
                      printable(stored ? converted.error() : stored.error()));
    }
    if (!stored) return ok_status();
    if (auto s = check_decoded(*converted); !s) return s;
    if (stored->width != converted->width || stored->height != converted->height) {
        return broken("conversion to sRGB changed the size");
    }
    // Alpha is never touched; pixels change only where the profile is used.
    const auto before = image::convert_to_rgba(*stored);
    const auto after = image::convert_to_rgba(*converted);
    if (!same_samples(before, after, true)) return broken("conversion to sRGB changed alpha");
    const bool grey = stored->type == DecodedPixelType::grey8 || stored->type == DecodedPixelType::grey16 ||
                      stored->type == DecodedPixelType::grey_alpha8 || stored->type == DecodedPixelType::grey_alpha16;
    const bool may_convert = uses[grey ? 0 : 1] == ProfileUse::convert || uses[2] == ProfileUse::convert;
    if (!may_convert && !same_samples(before, after, false)) {
        return broken("an sRGB or unusable profile changed the pixels");
    }
    return ok_status();
}

Status image_compress(Input data) {
    if (too_large_to_fuzz(data)) return ok_status();
    // The command converts pixels of a non-sRGB profile, so its lossless
    // output is compared with the converted pixels.
    auto probe = image::decode_image(data, {.to_srgb = true});
    if (!probe) {
        // The command's failure text is the decoder's, behind a fixed prefix.
        auto result = image::compress_image(data, {});
        if (result) return broken("compress_image accepted what decode_image refuses", probe.error());
        if (result.error() != "decode failed: " + probe.error()) {
            return broken("unexpected compression failure text", printable(result.error()));
        }
        return ok_status();
    }
    if (auto s = check_decoded(*probe); !s) return s;

    const std::uint32_t width = probe->width, height = probe->height;
    if (width > image::MAX_IMAGE_SIDE || height > image::MAX_IMAGE_SIDE) {
        if (std::uint64_t(width) * height > kMaxEncodePixels) return ok_status();
        auto result = image::compress_image(data, {});
        if (result || result.error() != "image too large: " + size_text(width, height)) {
            return broken("an image beyond the side limit was not refused", size_text(width, height));
        }
        return ok_status();
    }
    if (std::uint64_t(width) * height > kMaxEncodePixels) return ok_status();
    if (width == 0 || height == 0) {
        // A GIF's logical screen may have no area, and the image decodes at
        // that size; the encoder must then refuse it rather than write a file.
        auto result = image::compress_image(data, {});
        if (result || !result.error().starts_with("WebP encoding failed: ")) {
            return broken("an image without pixels was not refused by the encoder", size_text(width, height));
        }
        return ok_status();
    }

    using Settings = image::CompressSettings;
    const Settings lossy = Settings::from({.quality = quality_from(data)});
    if (!(lossy.quality >= image::MIN_QUALITY && lossy.quality <= image::MAX_QUALITY)) {
        return broken("the settled quality is outside its range", std::to_string(lossy.quality));
    }
    if (auto s = check_compressed(data, *probe, lossy); !s) return s;
    return check_compressed(data, *probe, Settings::from({.lossless = true}));
}

Status image_exif(Input data) {
    using image::DetailsOutcome;
    const auto first = image::shooting_details(data, 640, 480);
    if (first.outcome != DetailsOutcome::kept) {
        if (!first.exif.empty()) return broken("details that were not kept came with a block");
        return ok_status();
    }
    if (first.exif.empty()) return broken("kept details came without a block");
    // The new block holds only what it was built from, so building again
    // from it gives the same bytes.
    const auto again = image::shooting_details(first.exif, 640, 480);
    if (again.outcome != DetailsOutcome::kept) {
        return broken("the kept block does not read back", image::details_word(again.outcome));
    }
    if (again.exif != first.exif) return broken("the kept block changed when read back");
    // A one-pixel lossless WebP, as the encoder writes it.
    static const std::vector<std::uint8_t> kWebp = [] {
        auto pixel = image::SampleArray<std::uint8_t>::uninitialised(4);
        std::fill(pixel.span().begin(), pixel.span().end(), std::uint8_t(128));
        auto webp = image::encode_webp(std::move(pixel), 1, 1, image::CompressSettings::from({.lossless = true}));
        return webp ? std::move(*webp) : std::vector<std::uint8_t>{};
    }();
    auto attached = image::attach_exif(kWebp, first.exif);
    if (!attached) return broken("the EXIF chunk could not be added", attached.error());
    if (!std::ranges::equal(image::find_exif(*attached), first.exif)) {
        return broken("the WebP does not give the EXIF chunk back");
    }
    return ok_status();
}

}  // namespace orlinex::fuzz
