#include "image/animation.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "core/handle.h"
#include "image/animation_frames.h"
#include "image/decoders.h"
#include "image/encode.h"
#include "image/estimate.h"
#include "image/limits.h"
#include "image/resize.h"
#include "image/riff.h"
#include "image/webp_picture.h"

namespace orlinex::image {
namespace {

using detail::Picture;

using AnimEncoder = Handle<WebPAnimEncoder, WebPAnimEncoderDelete>;

// Key frames every 3 to 5 frames in lossy mode and every 9 to 17 in lossless
// mode: a new key frame lets the encoder drop the frames it keeps for
// comparison, and these distances are where size and time balance for each.
constexpr int kLossyKeyMin = 3, kLossyKeyMax = 5;
constexpr int kLosslessKeyMin = 9, kLosslessKeyMax = 17;

Error encode_failure(const std::string& what) {
    return fail("WebP encoding failed: " + what);
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Straight RGBA into the picture's ARGB words.
void store_argb(const std::uint8_t* rgba, ImageSize size, WebPPicture* pic) {
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::uint32_t* out = pic->argb + std::size_t(y) * pic->argb_stride;
        const std::uint8_t* in = rgba + std::size_t(y) * size.width * 4;
        for (std::uint32_t x = 0; x < size.width; ++x, in += 4) {
            out[x] = std::uint32_t(in[3]) << 24 | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        }
    }
}

// Frames are encoded in runs, each by an encoder of its own, and a run's file
// is assembled as soon as it ends: the animation encoder keeps every frame it
// has encoded (in buffers up to twice their size) until it assembles the
// file, which for a long animation would hold the output several times over.
// A run ends once its frames have taken kRunSourceBytes of the source file,
// which stands in for what the encoder holds (it does not say); a run starts
// with a whole-canvas key frame, which costs little at this length. An
// animation of one run is that run's file unchanged.
using detail::kRunSourceBytes;

using detail::le32;
using detail::put_le;

// The runs' files joined into one: their frame chunks, in order, behind one
// header.
class RunJoiner {
public:
    // `expected` is the output's likely size: the output's array is reserved
    // at that (its pages are only touched as it fills), so that it does not
    // move, which would hold it twice, while a long animation grows.
    RunJoiner(ImageSize canvas, int loop_count, std::size_t expected)
        : width_(canvas.width), height_(canvas.height), loop_count_(loop_count), expected_(expected) {}
    RunJoiner(const RunJoiner&) = delete;
    RunJoiner& operator=(const RunJoiner&) = delete;
    ~RunJoiner() {
        for (auto& run : runs_) WebPDataClear(&run.file);
    }

    // Takes over an assembled run that shows for `duration` milliseconds.
    // `first` is the run's first frame encoded alone as a still over the
    // whole canvas, for every run but the first: the encoder draws its first
    // frame over a canvas it takes to be transparent, cropped to what is not,
    // which a run that follows another must not assume.
    Status add(WebPData& file, int duration, std::span<const std::uint8_t> first) {
        runs_.push_back(Run{file, {}, {}});
        WebPDataInit(&file);
        Run& run = runs_.back();
        const WebPData& f = run.file;
        std::span<const std::uint8_t> image;
        if (!scan(f.bytes, f.size, run.frames, image)) return fail("WebP encoding failed: bad run");
        if (run.frames.empty()) {
            // A run whose frames all came out the same is written as a still.
            run.head = whole_canvas_frame(image, duration, false);
        } else if (!first.empty()) {
            std::vector<std::pair<std::size_t, std::size_t>> unused;
            std::span<const std::uint8_t> replacement;
            if (!scan(first.data(), first.size(), unused, replacement)) return fail("WebP encoding failed: bad run");
            // The encoder's first frame keeps its duration, which covers the
            // frames merged into it, and its disposal, which the next frame
            // was encoded for.
            const std::uint8_t* anmf = f.bytes + run.frames.front().first + 8;
            const auto first_duration = static_cast<int>(le32(anmf + 12) & 0xFFFFFF);
            run.head = whole_canvas_frame(replacement, first_duration, (anmf[15] & 0x01) != 0);
            run.frames.erase(run.frames.begin());
        }
        if (run.head.empty() && run.frames.empty()) return fail("WebP encoding failed: bad run");
        // The first run is kept whole, in case it is the only one; from the
        // second on, each run's frames join the output as soon as it ends.
        if (runs_.size() > 1) flush();
        return ok_status();
    }

    // The whole file.
    std::vector<std::uint8_t> finish() {
        if (out_.empty() && runs_.size() == 1 && runs_[0].head.empty()) {
            const WebPData& f = runs_[0].file;
            return {f.bytes, f.bytes + f.size};
        }
        flush();
        put_le(out_.data() + 4, static_cast<std::uint32_t>(out_.size() - 8), 4);
        out_[20] = flags_;
        return std::move(out_);
    }

private:
    static constexpr std::uint8_t kAlphaFlag = 0x10, kAnimationFlag = 0x02;
    struct Run {
        WebPData file;
        std::vector<std::pair<std::size_t, std::size_t>> frames;  // its ANMF chunks, padding included
        std::vector<std::uint8_t> head;                           // an ANMF chunk of our own before them
    };

    // Moves the runs' frames into the output, behind its header (whose size
    // and flags finish() writes), letting each run go once it is copied.
    void flush() {
        if (out_.empty()) {
            out_.reserve(std::max<std::size_t>(expected_, 1 << 20));
            std::uint8_t head[44] = {};
            std::memcpy(head, "RIFF", 4);
            std::memcpy(head + 8, "WEBPVP8X", 8);
            put_le(head + 16, 10, 4);
            put_le(head + 24, width_ - 1, 3);
            put_le(head + 27, height_ - 1, 3);
            std::memcpy(head + 30, "ANIM", 4);
            put_le(head + 34, 6, 4);
            put_le(head + 38, 0xFFFFFFFFu, 4);  // the encoder's background colour
            put_le(head + 42, static_cast<std::uint32_t>(loop_count_), 2);
            out_.insert(out_.end(), head, head + sizeof head);
        }
        for (auto& run : runs_) {
            out_.insert(out_.end(), run.head.begin(), run.head.end());
            for (const auto& [from, to] : run.frames)
                out_.insert(out_.end(), run.file.bytes + from, run.file.bytes + to);
            WebPDataClear(&run.file);
        }
        runs_.clear();
    }

    // The ANMF chunks of a WebP file, or where its still image's chunks lie;
    // false when the file cannot be read so.
    bool scan(const std::uint8_t* bytes, std::size_t size, std::vector<std::pair<std::size_t, std::size_t>>& frames,
              std::span<const std::uint8_t>& image) {
        if (size < 20 || std::memcmp(bytes, "RIFF", 4) != 0) return false;
        std::size_t image_from = 0, image_to = 0;
        for (std::size_t at = 12; size - at >= 8;) {
            const std::size_t length = le32(bytes + at + 4);
            if (length > size - at - 8) return false;
            const std::size_t end = std::min(size, at + 8 + length + length % 2);
            const auto is = [&](const char* fourcc) { return std::memcmp(bytes + at, fourcc, 4) == 0; };
            if (is("VP8X")) {
                flags_ |= bytes[at + 8] & kAlphaFlag;
            } else if (is("ANMF")) {
                frames.emplace_back(at, end);
            } else if (is("ALPH") || is("VP8 ") || is("VP8L")) {
                if (image_to == 0) image_from = at;
                image_to = end;
                if (!is("VP8 ")) flags_ |= kAlphaFlag;
            }
            at = end;
        }
        image = {bytes + image_from, image_to - image_from};
        return !frames.empty() || image_to != 0;
    }

    // An ANMF chunk drawing `image` over the whole canvas, without blending.
    std::vector<std::uint8_t> whole_canvas_frame(std::span<const std::uint8_t> image, int duration, bool dispose) {
        std::vector<std::uint8_t> chunk(24 + image.size());
        std::uint8_t* w = chunk.data();
        std::memcpy(w, "ANMF", 4);
        put_le(w + 4, static_cast<std::uint32_t>(16 + image.size()), 4);
        put_le(w + 8, 0, 6);  // at the canvas's corner
        put_le(w + 14, width_ - 1, 3);
        put_le(w + 17, height_ - 1, 3);
        put_le(w + 20, static_cast<std::uint32_t>(duration), 3);
        w[23] = static_cast<std::uint8_t>(0x02 | (dispose ? 0x01 : 0x00));
        std::memcpy(w + 24, image.data(), image.size());
        return chunk;
    }
    std::uint32_t width_, height_;
    int loop_count_;
    std::size_t expected_;
    std::vector<Run> runs_;
    std::vector<std::uint8_t> out_;
    std::uint8_t flags_ = kAnimationFlag;
};

// One frame encoded alone as a still WebP file.
Result<std::vector<std::uint8_t>> encode_still(const WebPPicture* frame, const WebPConfig& config) {
    Picture copy;
    if (!copy.initialised() || !WebPPictureCopy(frame, copy.get())) return encode_failure("out of memory");
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    copy.get()->writer = WebPMemoryWrite;
    copy.get()->custom_ptr = &writer;
    const bool encoded = WebPEncode(&config, copy.get()) != 0;
    std::vector<std::uint8_t> out;
    if (encoded) out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) return encode_failure("a frame could not be encoded");
    return out;
}

Result<std::unique_ptr<detail::FrameSource>> open_source(std::span<const std::uint8_t> data) {
    const auto format = detect_format(data);
    if (format == ImageFormat::Gif) return detail::open_gif_animation(data);
    if (format == ImageFormat::WebP) return detail::open_webp_animation(data);
    return fail("The image format could not be determined");
}

Result<CompressResult> encode_animation(std::span<const std::uint8_t> data, const CompressSettings& settings,
                                        const AnimationProbe& probe, std::size_t run_bytes) {
    if (probe.work > MAX_ANIMATION_WORK) {
        return fail("animation too large: " + std::to_string(probe.frames) + " frames of " +
                    size_text(probe.width, probe.height));
    }
    auto opened = open_source(data);
    if (!opened) return fail("decode failed: " + opened.error());
    detail::FrameSource& source = **opened;
    const ImageSize canvas{source.width(), source.height()};
    const ImageSize fitted = fit_within(canvas, settings.max_side);
    if (fitted.width > MAX_IMAGE_SIDE || fitted.height > MAX_IMAGE_SIDE) {
        return fail("image too large: " + size_text(fitted.width, fitted.height));
    }
    if (canvas.width == 0 || canvas.height == 0) return encode_failure("bad picture dimensions");
    const bool resized = fitted != canvas;
    const bool convert = !source.icc().empty();

    // Every frame is encoded as a still of the same call would be.
    const bool lossless = settings.lossless;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return encode_failure("libwebp version mismatch");
    config.lossless = lossless ? 1 : 0;
    config.quality = settings.encoder_quality();
    config.alpha_compression = lossless ? 0 : 1;
    config.thread_level = settings.spare_processors ? 1 : 0;
    if (!WebPValidateConfig(&config)) return encode_failure("invalid configuration");

    WebPAnimEncoderOptions encoder_options;
    if (!WebPAnimEncoderOptionsInit(&encoder_options)) return encode_failure("libwebp version mismatch");
    encoder_options.anim_params.loop_count = source.loop_count();
    encoder_options.minimize_size = 0;
    encoder_options.allow_mixed = 0;
    encoder_options.kmin = lossless ? kLosslessKeyMin : kLossyKeyMin;
    encoder_options.kmax = lossless ? kLosslessKeyMax : kLossyKeyMax;
    const auto new_encoder = [&] {
        return AnimEncoder(
            WebPAnimEncoderNew(static_cast<int>(fitted.width), static_cast<int>(fitted.height), &encoder_options));
    };
    AnimEncoder encoder = new_encoder();
    if (!encoder) return encode_failure("out of memory");
    // A GIF's frames compress to WebP in less than the GIF takes; an animated
    // WebP stays about its size.
    RunJoiner joiner(fitted, source.loop_count(), data.size() + data.size() / 4);
    std::vector<std::uint8_t> run_first;  // the present run's first frame as a still
    bool starting_run = false;
    // Ends the present run at `end` (its own time, from its first frame).
    const auto end_run = [&](int end) -> Status {
        if (!WebPAnimEncoderAdd(encoder.get(), nullptr, end, nullptr)) {
            return encode_failure(WebPAnimEncoderGetError(encoder.get()));
        }
        WebPData run;
        WebPDataInit(&run);
        if (!WebPAnimEncoderAssemble(encoder.get(), &run)) {
            WebPDataClear(&run);
            return encode_failure(WebPAnimEncoderGetError(encoder.get()));
        }
        encoder.reset();
        auto added = joiner.add(run, end, run_first);
        run_first.clear();
        WebPDataClear(&run);
        return added;
    };

    // One picture serves every frame: the encoder copies what it keeps, and
    // a fresh picture per frame would map and fault in its pages each time.
    Picture picture;
    if (!picture.initialised()) return encode_failure("libwebp version mismatch");
    WebPPicture* pic = picture.get();
    pic->use_argb = 1;  // the animation encoder compares frames in ARGB
    pic->width = static_cast<int>(fitted.width);
    pic->height = static_cast<int>(fitted.height);
    if (!WebPPictureAlloc(pic)) return encode_failure("out of memory");

    std::int64_t timestamp = 0;
    std::int64_t run_start = 0;  // when the present run's first frame shows
    std::size_t run_from = 0;    // where in the file the present run begins
    std::uint32_t frames = 0;
    const std::size_t canvas_bytes = std::size_t(canvas.width) * canvas.height * 4;
    for (;;) {
        const std::uint8_t* pixels = nullptr;
        int duration = 0;
        const std::size_t before = source.position();
        auto more = source.next(pixels, duration);
        // A file cut off or damaged after a whole frame plays, as in a
        // browser, the frames before the fault.
        if (!more && frames == 0) return fail("decode failed: " + more.error());
        if (!more || !*more) break;

        SampleArray<std::uint8_t> frame;
        if (convert || resized) {
            frame = SampleArray<std::uint8_t>::uninitialised(canvas_bytes);
            std::memcpy(frame.data(), pixels, canvas_bytes);
            pixels = frame.data();
        }
        if (convert) {
            DecodedImage image;
            image.width = canvas.width;
            image.height = canvas.height;
            image.type = DecodedPixelType::rgba8;
            image.samples8 = std::move(frame);
            detail::Budget budget(DECODE_ALLOC_LIMIT);
            detail::convert_to_srgb(image, ColourSpace::rgb, source.icc(), budget, true, false,
                                    settings.spare_processors);
            frame = std::move(image.samples8);
            pixels = frame.data();
        }
        if (resized) {
            frame = resize_rgba(frame, canvas, fitted, settings.spare_processors);
            pixels = frame.data();
        }

        if (frames != 0 && before - run_from > run_bytes) {
            if (auto ended = end_run(static_cast<int>(timestamp - run_start)); !ended) return Error{ended.error()};
            encoder = new_encoder();
            if (!encoder) return encode_failure("out of memory");
            run_start = timestamp;
            run_from = before;
            starting_run = true;
        }
        store_argb(pixels, fitted, pic);
        frame = {};
        if (starting_run) {
            auto still = encode_still(pic, config);
            if (!still) return Error{still.error()};
            run_first = std::move(*still);
            starting_run = false;
        }
        if (!WebPAnimEncoderAdd(encoder.get(), pic, static_cast<int>(timestamp - run_start), &config)) {
            return encode_failure(WebPAnimEncoderGetError(encoder.get()));
        }
        ++frames;
        timestamp += duration;
        if (timestamp > std::numeric_limits<int>::max()) {
            return fail("animation too large: plays longer than " +
                        std::to_string(std::numeric_limits<int>::max() / 1000) + " s");
        }
    }
    if (auto ended = end_run(static_cast<int>(timestamp - run_start)); !ended) return Error{ended.error()};
    CompressResult result;
    result.bytes = joiner.finish();
    result.width = fitted.width;
    result.height = fitted.height;
    result.original_size = data.size();
    result.optimized_size = result.bytes.size();
    // The encoder merges a frame that repeats the one before into it, so the
    // file may hold fewer frames than were added.
    {
        const WebPData written{result.bytes.data(), result.bytes.size()};
        Handle<WebPDemuxer, WebPDemuxDelete> demux(WebPDemux(&written));
        result.frames = demux ? WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT) : frames;
    }
    result.animated_source = true;
    return result;
}

}  // namespace

AnimationProbe probe_animation(std::span<const std::uint8_t> data) {
    const auto format = detect_format(data);
    if (format == ImageFormat::Gif) {
        const auto layout = detail::scan_gif(data);
        const std::uint64_t screens = std::uint64_t(layout.frames) * layout.width * layout.height;
        return {layout.frames, layout.width, layout.height, std::max(screens, layout.frame_pixels)};
    }
    if (format == ImageFormat::WebP) {
        const auto layout = detail::scan_webp(data);
        return {layout.frames, layout.width, layout.height,
                std::uint64_t(layout.frames) * layout.width * layout.height};
    }
    return {};
}

Result<CompressResult> compress_animation(std::span<const std::uint8_t> data, const CompressSettings& settings,
                                          const AnimationProbe& probe) {
    try {
        return encode_animation(data, settings, probe, kRunSourceBytes);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

namespace detail {

Result<CompressResult> compress_animation_in_runs(std::span<const std::uint8_t> data, const CompressSettings& settings,
                                                  std::size_t run_bytes) {
    try {
        return encode_animation(data, settings, probe_animation(data), run_bytes);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

}  // namespace detail

std::uint64_t compression_estimate(std::span<const std::uint8_t> data, bool lossless, bool animation) {
    const std::uint64_t still = compression_estimate(data, lossless);
    if (!animation) return still;
    const AnimationProbe probe = probe_animation(data);
    if (!probe.animated()) return still;
    const std::uint64_t pixels = std::uint64_t(probe.width) * probe.height;
    const std::uint64_t source = detect_format(data) == ImageFormat::Gif
                                     ? detail::gif_source_bytes(probe.width, probe.height)
                                     : detail::webp_source_bytes(probe.width, probe.height);
    // A frame's copy for the colour conversion or the resize, and its
    // resized copy. The animation encoder keeps the previous canvas, a copy
    // of it and of the current one, and the sub-frame candidates it tries,
    // all in ARGB, besides one still encoder's working set at a time and the
    // frames it has encoded but not yet placed.
    // The encoded frames of a run are held twice over at most (the encoder
    // grows their buffers by doubling), and once more in its assembled file;
    // the output grows beside the file, which it seldom outgrows.
    const std::uint64_t copies = 2 * pixels * 4;
    const std::uint64_t encoder = pixels * (6 * 4 + (lossless ? 16 : 6));
    const std::uint64_t run = 3 * std::min<std::uint64_t>(data.size(), kRunSourceBytes);
    return std::max(still, (std::uint64_t(1) << 20) + 2 * data.size() + source + copies + encoder + run);
}

}  // namespace orlinex::image
