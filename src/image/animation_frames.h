// The frames of an animation, composed onto its canvas one at a time, as the
// encoder takes them. Internal to the image unit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"
#include "image/compress.h"

namespace orlinex::image::detail {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // WebP's meaning: 0 plays for ever, N plays N times.
    int loop_count() const { return loop_count_; }
    // The embedded colour profile; empty for sRGB.
    std::span<const std::uint8_t> icc() const { return icc_; }

    // The next composed frame: width × height straight RGBA, valid until the
    // next call, and how long it shows in milliseconds. False after the last
    // frame.
    virtual Result<bool> next(const std::uint8_t*& canvas, int& duration_ms) = 0;

    // How far into the file the frames read so far reach, in bytes.
    virtual std::size_t position() const = 0;

protected:
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    int loop_count_ = 0;
    std::vector<std::uint8_t> icc_;
};

// Bytes a source holds besides the file: its canvases and decoder state.
std::uint64_t gif_source_bytes(std::uint32_t width, std::uint32_t height);
std::uint64_t webp_source_bytes(std::uint32_t width, std::uint32_t height);

Result<std::unique_ptr<FrameSource>> open_gif_animation(std::span<const std::uint8_t> data);
Result<std::unique_ptr<FrameSource>> open_webp_animation(std::span<const std::uint8_t> data);

// Whole frames of a GIF, its logical screen and its NETSCAPE2.0 loop count
// (-1: none), read from the block structure alone.
struct GifLayout {
    std::uint32_t frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int loops = -1;
    std::uint64_t frame_pixels = 0;  // the frames' own rectangles, summed
};
GifLayout scan_gif(std::span<const std::uint8_t> data);

// Frames of an animated WebP, its canvas; frames 0 when it is not one.
struct WebpLayout {
    std::uint32_t frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
WebpLayout scan_webp(std::span<const std::uint8_t> data);

// The animation encoder keeps every frame it has encoded until it writes its
// file, so frames are encoded in runs that each take this much of the source
// file, and the runs' files joined.
inline constexpr std::size_t kRunSourceBytes = std::size_t(8) << 20;

// compress_animation with runs of `run_bytes`, so that tests can join runs of
// small files.
Result<CompressResult> compress_animation_in_runs(std::span<const std::uint8_t> data, const CompressSettings& settings,
                                                  std::size_t run_bytes);

}  // namespace orlinex::image::detail
