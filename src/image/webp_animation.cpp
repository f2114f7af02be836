// The frames of an animated WebP as libwebp's animation decoder composes them
// (blending and disposal applied), one canvas at a time.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/handle.h"
#include "image/animation_frames.h"
#include "image/decoders.h"
#include "image/riff.h"

namespace orlinex::image::detail {
namespace {

using Demuxer = Handle<WebPDemuxer, WebPDemuxDelete>;
using AnimDecoder = Handle<WebPAnimDecoder, WebPAnimDecoderDelete>;

// The whole frames of an animated WebP, which may have been cut off: a
// browser shows the frames before the cut, and so does this.
struct WholeFrames {
    WebpLayout layout;
    std::size_t end = 0;  // where the last whole frame's chunk ends
    bool cut = false;     // the file ends, or is damaged, after `end`
};

WholeFrames whole_frames(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    Demuxer demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSING_HEADER) return {};
    if ((WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) == 0) return {};
    WholeFrames whole;
    whole.layout.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    whole.layout.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    whole.cut = state != WEBP_DEMUX_DONE;
    const std::uint32_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    for (std::uint32_t n = 1; n <= count; ++n) {
        WebPIterator frame{};
        const bool complete = WebPDemuxGetFrame(demux.get(), static_cast<int>(n), &frame) && frame.complete;
        if (complete) {
            whole.end = static_cast<std::size_t>(frame.fragment.bytes + frame.fragment.size - bytes.data());
            whole.end += whole.end % 2;  // chunks are padded to an even size
        }
        WebPDemuxReleaseIterator(&frame);
        if (!complete) break;
        ++whole.layout.frames;
    }
    return whole;
}

// The file up to the end of its last whole frame, with the RIFF size made to
// match, which the animation decoder reads as a complete file.
std::vector<std::uint8_t> up_to(std::span<const std::uint8_t> bytes, std::size_t end) {
    std::vector<std::uint8_t> out(bytes.begin(),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, bytes.size())));
    out.resize(end, 0);
    detail::put_le(out.data() + 4, out.size() - 8, 4);
    return out;
}

class WebpSource final : public FrameSource {
public:
    Status open(std::span<const std::uint8_t> bytes) {
        if (const WholeFrames whole = whole_frames(bytes); whole.cut && whole.layout.frames > 0) {
            complete_ = up_to(bytes, whole.end);
            bytes = complete_;
        }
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
        size_ = bytes.size();
        frame_count_ = info.frame_count;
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
        ++read_;
        canvas = frame;
        return true;
    }

    // The animation decoder does not say where it reads; frames are taken
    // to share the file evenly.
    std::size_t position() const override {
        return frame_count_ == 0 ? size_ : static_cast<std::size_t>(std::uint64_t(size_) * read_ / frame_count_);
    }

private:
    std::size_t size_ = 0;
    std::uint32_t frame_count_ = 0, read_ = 0;
    std::vector<std::uint8_t> complete_;  // a cut file's whole frames
    AnimDecoder decoder_;
    int end_ = 0;
};

}  // namespace

WebpLayout scan_webp(std::span<const std::uint8_t> bytes) {
    return whole_frames(bytes).layout;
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
