// Animated GIF and WebP files turned into animated WebP: the frames are
// composed as a browser shows them and handed one by one to libwebp's
// animation encoder, so that no more than a frame or two is ever held.
#pragma once

#include <cstdint>
#include <span>

#include "core/result.h"
#include "image/compress.h"

namespace orlinex::image {

// The most work one animation may ask for: frames × canvas pixels (see
// AnimationProbe::work).
inline constexpr std::uint64_t MAX_ANIMATION_WORK = std::uint64_t(1) << 31;

// What a look at a file's structure (no pixel decoded) says about its frames.
struct AnimationProbe {
    std::uint32_t frames = 0;  // whole frames found; 0 for a still format
    std::uint32_t width = 0;   // the canvas (a GIF's logical screen)
    std::uint32_t height = 0;
    // Pixels decoded in all: each frame's canvas, or a GIF frame's own
    // rectangle where it is larger (the part off the screen is decoded too).
    std::uint64_t work = 0;
    bool animated() const { return frames > 1; }
};

// GIF: the image records whose data is complete; WebP: the frames of an
// animation. Other formats, and files too damaged to read, give 0 frames.
AnimationProbe probe_animation(std::span<const std::uint8_t> data);

// An animated WebP of the animation in `data` (one `probe` found animated),
// with the quality, lossless mode and longest-side limit of `options`. Fails
// with "animation too large: …", "image too large: WxH", a decode text or an
// encoder text.
Result<CompressResult> compress_animation(std::span<const std::uint8_t> data, const CompressSettings& settings,
                                          const AnimationProbe& probe);

// Bytes the compression of `data` may hold at its peak: the still estimate,
// or for an animation kept as one, its canvases and the encoder's working set.
std::uint64_t compression_estimate(std::span<const std::uint8_t> data, bool lossless, bool animation);

}  // namespace orlinex::image
