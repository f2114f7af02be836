// The frames of an animated WebP as libwebp's animation decoder composes them
// (blending and disposal applied), one canvas at a time.
#include <webp/decode.h>
#include <webp/demux.h>

#include <string>

#include "core/handle.h"
#include "image/animation_frames.h"
#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

using Demuxer = Handle<WebPDemuxer, WebPDemuxDelete>;
using AnimDecoder = Handle<WebPAnimDecoder, WebPAnimDecoderDelete>;

class WebpSource final : public FrameSource {
public:
    Status open(std::span<const std::uint8_t> bytes) {
        const WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return fail(std::string(kMemoryLimitExceeded));
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        decoder_.reset(WebPAnimDecoderNew(&data, &options));
        if (!decoder_) return format_error(ImageFormat::WebP, "invalid animation");
        WebPAnimInfo info{};
        if (!WebPAnimDecoderGetInfo(decoder_.get(), &info) || info.canvas_width == 0 || info.canvas_height == 0) {
            return format_error(ImageFormat::WebP, "invalid animation");
        }
        width_ = info.canvas_width;
        height_ = info.canvas_height;
        loop_count_ = static_cast<int>(info.loop_count);
        Budget budget(kMaxProfileBytes);
        icc_ = webp_profile(bytes, budget);
        return ok_status();
    }

    Result<bool> next(const std::uint8_t*& canvas, int& duration_ms) override {
        if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) return false;
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder_.get(), &frame, &timestamp) || frame == nullptr) {
            return format_error(ImageFormat::WebP, "a frame cannot be decoded");
        }
        // The decoder gives each frame's end time.
        duration_ms = timestamp - end_;
        end_ = timestamp;
        canvas = frame;
        return true;
    }

private:
    AnimDecoder decoder_;
    int end_ = 0;
};

}  // namespace

WebpLayout scan_webp(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    Demuxer demux(WebPDemux(&data));
    if (!demux) return {};
    if ((WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) == 0) return {};
    return {WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT), WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH),
            WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)};
}

std::uint64_t webp_source_bytes(std::uint32_t width, std::uint32_t height) {
    // The decoder's current and previous canvases, and one frame's decode.
    return 3 * std::uint64_t(width) * height * 4;
}

Result<std::unique_ptr<FrameSource>> open_webp_animation(std::span<const std::uint8_t> data) {
    auto source = std::make_unique<WebpSource>();
    if (auto opened = source->open(data); !opened) return Error{opened.error()};
    return std::unique_ptr<FrameSource>(std::move(source));
}

}  // namespace orlinex::image::detail
