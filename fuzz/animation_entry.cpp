// The entry point over animations kept as animated WebP.
#include <string>

#include "checks.h"
#include "entry_points.h"
#include "image/animation.h"
#include "image/compress.h"
#include "image/decode.h"
#include "image/estimate.h"

namespace orlinex::fuzz {
namespace {

// Encoding dominates, so only small canvases and short animations are
// encoded; the refusal of large ones is covered by the image unit's tests.
constexpr std::uint64_t kMaxCanvasPixels = 128 * 128;
constexpr std::uint64_t kMaxWork = std::uint64_t(1) << 20;

bool known_failure(const std::string& text) {
    for (const char* prefix :
         {"decode failed: ", "animation too large: ", "image too large: ", "WebP encoding failed: ", "out of memory"}) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

Status check_kept(Input data, const image::AnimationProbe& probe, bool lossless) {
    image::CompressSettings options;
    options.lossless = lossless;
    options.quality = static_cast<float>(data.size() % 100 + 1);  // within 1..100, as settled
    options.animation = true;
    auto kept = image::compress_image(data, options);
    if (!probe.animated()) {
        // A still is the same call with the switch on or off.
        options.animation = false;
        auto still = image::compress_image(data, options);
        if (kept.ok() != still.ok()) return broken("the switch changed whether a still compresses");
        if (!kept) {
            if (kept.error() != still.error()) return broken("the switch changed a still's failure", kept.error());
        } else if (kept->bytes != still->bytes) {
            return broken("the switch changed a still's bytes");
        }
        return ok_status();
    }
    if (!kept) {
        if (!known_failure(kept.error())) return broken("unexpected animation failure text", printable(kept.error()));
        return ok_status();
    }
    if (!kept->animated_source) return broken("an animated source was not reported as one");
    if (kept->optimized_size != kept->bytes.size()) return broken("optimized_size is not the output size");
    if (kept->frames == 0) return broken("an animation of no frames was written");
    // The output reads back as a WebP of the reported size and frames.
    const auto written = image::probe_animation(kept->bytes);
    if (kept->frames > 1 && written.frames != kept->frames) {
        return broken("the output holds another frame count", std::to_string(written.frames));
    }
    if (kept->frames > 1 && (written.width != kept->width || written.height != kept->height)) {
        return broken("the output's canvas is not the reported size");
    }
    auto first = image::decode_image(kept->bytes);
    if (!first) return broken("the output does not decode", first.error());
    if (first->width != kept->width || first->height != kept->height) {
        return broken("the output's first frame is not the reported size");
    }
    return ok_status();
}

}  // namespace

Status image_animation(Input data) {
    const auto probe = image::probe_animation(data);
    const std::uint64_t pixels = std::uint64_t(probe.width) * probe.height;
    if (pixels > kMaxCanvasPixels || pixels * probe.frames > kMaxWork) return ok_status();
    // A still's header may claim any size; only small ones are encoded.
    const auto header = image::read_header(data);
    if (header && std::uint64_t(header->width) * header->height > kMaxCanvasPixels) return ok_status();
    if (auto s = check_kept(data, probe, false); !s) return s;
    return check_kept(data, probe, true);
}

}  // namespace orlinex::fuzz
