// The HEIF and AVIF glue: detection by brand, the header read before any
// pixel, the colour profile, and the decode itself, with libheif underneath.
#include <string>

#include "checks.h"
#include "entry_points.h"
#include "image/decode.h"
#include "image/estimate.h"
#include "image/profile.h"

namespace orlinex::fuzz {
namespace {

// Decoding large images in the instrumented build stalls the fuzzer; sizes
// beyond the limits are refused from the header alone, which is run anyway.
constexpr std::uint64_t kMaxDecodePixels = 1 << 20;

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

Status check_samples(const image::DecodedImage& decoded) {
    const std::uint64_t samples = std::uint64_t(decoded.width) * decoded.height * image::channel_count(decoded.type);
    const bool wide = image::is_16_bit(decoded.type);
    const std::uint64_t held = wide ? decoded.samples16.size() : decoded.samples8.size();
    if (held != samples) return broken("the sample array does not match the image size");
    return ok_status();
}

}  // namespace

Status image_heif(Input data) {
    const auto format = image::detect_format(data);
    if (format != image::ImageFormat::Heif && format != image::ImageFormat::Avif) return ok_status();
    const auto header = image::read_header(data);
    (void)image::embedded_profile(data);
    if (header && std::uint64_t(header->width) * header->height > kMaxDecodePixels) {
        // Only the refusal is run: it must come before any decoding.
        return ok_status();
    }
    auto decoded = image::decode_image(data);
    if (!decoded) {
        if (decoded.error().empty()) return broken("decode_image failed without a text");
        return ok_status();
    }
    if (auto s = check_samples(*decoded); !s) return s;
    // The budget is charged from the header, so a decodable file's header
    // must tell the size that comes out.
    if (!header) return broken("a decodable file has no readable header");
    if (header->width != decoded->width || header->height != decoded->height) {
        return broken("the header's size is not the decoded size",
                      size_text(header->width, header->height) + " vs " + size_text(decoded->width, decoded->height));
    }
    auto converted = image::decode_image(data, {.rgba8 = true, .to_srgb = true});
    if (!converted) return broken("decoding with the conversion to sRGB failed", converted.error());
    if (auto s = check_samples(*converted); !s) return s;
    if (converted->width != decoded->width || converted->height != decoded->height) {
        return broken("conversion to sRGB changed the size");
    }
    const auto before = image::convert_to_rgba(*decoded);
    const auto after = image::convert_to_rgba(*converted);
    for (std::size_t i = 3; i < before.size(); i += 4) {
        if (before[i] != after[i]) return broken("conversion to sRGB changed alpha");
    }
    return ok_status();
}

}  // namespace orlinex::fuzz
