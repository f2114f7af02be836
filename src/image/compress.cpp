#include "image/compress.h"

#include <cmath>
#include <new>
#include <string>
#include <tuple>
#include <utility>

#include "image/animation.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/limits.h"
#include "image/resize.h"
#include "image/target_size.h"

namespace orlinex::image {
namespace {

// The WebP with the source's shooting details in an EXIF chunk, or as it is
// when the source has none or they cannot be read.
Result<std::pair<std::vector<std::uint8_t>, DetailsOutcome>> with_shooting_details(std::vector<std::uint8_t> webp,
                                                                                   std::span<const std::uint8_t> source,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height) {
    ShootingDetails details = shooting_details(find_exif(source), width, height);
    if (details.outcome != DetailsOutcome::kept) return std::pair{std::move(webp), details.outcome};
    auto attached = attach_exif(webp, details.exif);
    if (!attached) return std::move(attached).take_error();
    return std::pair{std::move(*attached), DetailsOutcome::kept};
}

Result<CompressResult> compress_pixels(std::span<const std::uint8_t> data, const CompressSettings& settings) {
    std::uint32_t width = 0, height = 0;
    ImageSize fitted;  // the output's size
    SampleArray<std::uint8_t> pixels;
    PixelLayout layout = PixelLayout::rgba;
    {
        // A JPEG comes as RGB, which spares the encoder's input a quarter of
        // its size, unless it is to be resized: resizing takes RGBA, and
        // widening RGB to it would hold both arrays at once.
        auto decoded = decode_image(data, {.rgba8 = true,
                                           .to_srgb = true,
                                           .opaque_rgb8 = true,
                                           .opaque_rgb8_max_side = settings.max_side,
                                           .spare_processors = settings.spare_processors});
        if (!decoded) return fail("decode failed: " + decoded.error());
        width = decoded->width;
        height = decoded->height;
        fitted = fit_within({width, height}, settings.max_side);
        if (fitted.width > MAX_IMAGE_SIDE || fitted.height > MAX_IMAGE_SIDE) {
            return fail("image too large: " + std::to_string(fitted.width) + "x" + std::to_string(fitted.height));
        }
        const bool resized = fitted != ImageSize{width, height};
        if (decoded->type == DecodedPixelType::rgb8 && !resized) {
            pixels = std::move(decoded->samples8);
            layout = PixelLayout::rgb;
        } else if (decoded->type == DecodedPixelType::rgba8) {
            pixels = std::move(decoded->samples8);
        } else {
            pixels = convert_to_rgba(*decoded);
        }
    }  // the decoded image is released here, before the encoder's buffers exist
    if (fitted != ImageSize{width, height}) {
        pixels = resize_rgba(pixels, {width, height}, fitted, settings.spare_processors);
        width = fitted.width;
        height = fitted.height;
    }

    CompressResult result;
    if (!settings.lossless && settings.target_size > 0) {
        // The quality is searched for as a whole number, up to the call's own.
        const TargetSettings target{settings.target_size, static_cast<int>(std::floor(settings.quality)),
                                    settings.spare_processors};
        auto found = encode_to_target(std::move(pixels), width, height, layout, target);
        if (!found) return std::move(found).take_error();
        result.bytes = std::move(found->bytes);
        result.quality = static_cast<float>(found->quality);
        result.encodes = found->encodes;
        result.probe_encodes = found->probe_encodes;
    } else {
        auto webp = encode_webp(std::move(pixels), width, height, settings, layout);
        if (!webp) return std::move(webp).take_error();
        result.bytes = std::move(*webp);
        result.quality = settings.lossless ? 0.0f : settings.quality;
        result.encodes = 1;
    }
    result.width = width;
    result.height = height;
    result.original_size = data.size();
    result.optimized_size = result.bytes.size();
    return result;
}

// Adds the source's shooting details to a finished result, still or animated.
Result<CompressResult> with_details(Result<CompressResult> result, std::span<const std::uint8_t> source) {
    if (!result) return result;
    auto details = with_shooting_details(std::move(result->bytes), source, result->width, result->height);
    if (!details) return std::move(details).take_error();
    std::tie(result->bytes, result->details) = std::move(*details);
    result->optimized_size = result->bytes.size();
    return result;
}

}  // namespace

Result<CompressResult> compress_image(std::span<const std::uint8_t> data, const CompressSettings& settings) {
    // The system refusing memory (for the RGBA array, a turned image or the
    // result's copy) ends the call with a text like every other failure.
    try {
        const AnimationProbe probe = probe_animation(data);
        if (settings.animation && probe.animated()) {
            auto animated = compress_animation(data, settings, probe);
            return settings.keep_details ? with_details(std::move(animated), data) : std::move(animated);
        }
        auto still = compress_pixels(data, settings);
        if (still) still->animated_source = probe.animated();
        return settings.keep_details ? with_details(std::move(still), data) : std::move(still);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace orlinex::image
