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
#include "image/resize.h"

namespace orlinex::image {
namespace {

using AnimEncoder = Handle<WebPAnimEncoder, WebPAnimEncoderDelete>;

// Key frames every 3 to 5 frames in lossy mode and every 9 to 17 in lossless
// mode: a new key frame lets the encoder drop the frames it keeps for
// comparison, and these distances are where size and time balance for each.
constexpr int kLossyKeyMin = 3, kLossyKeyMax = 5;
constexpr int kLosslessKeyMin = 9, kLosslessKeyMax = 17;

// Lossy quality within 1 to 100, fractions kept, as for a still.
float clamp_quality(float q) {
    if (!(q >= 1.0f)) return 1.0f;
    return q > 100.0f ? 100.0f : q;
}

Error encode_failure(const std::string& what) {
    return fail("WebP encoding failed: " + what);
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// libwebp's picture, freed with WebPPictureFree on every path.
class Picture {
public:
    Picture() { initialised_ = WebPPictureInit(&pic_) != 0; }
    ~Picture() {
        if (initialised_) WebPPictureFree(&pic_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool initialised() const { return initialised_; }
    WebPPicture* get() { return &pic_; }

private:
    WebPPicture pic_{};
    bool initialised_ = false;
};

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

Result<std::unique_ptr<detail::FrameSource>> open_source(std::span<const std::uint8_t> data) {
    const auto format = detect_format(data);
    if (format == ImageFormat::Gif) return detail::open_gif_animation(data);
    if (format == ImageFormat::WebP) return detail::open_webp_animation(data);
    return fail("The image format could not be determined");
}

Result<CompressResult> encode_animation(std::span<const std::uint8_t> data, const CompressOptions& options,
                                        const AnimationProbe& probe) {
    const std::uint64_t work = std::uint64_t(probe.frames) * probe.width * probe.height;
    if (work > MAX_ANIMATION_WORK) {
        return fail("animation too large: " + std::to_string(probe.frames) + " frames of " +
                    size_text(probe.width, probe.height));
    }
    auto opened = open_source(data);
    if (!opened) return fail("decode failed: " + opened.error());
    detail::FrameSource& source = **opened;
    const ImageSize canvas{source.width(), source.height()};
    const ImageSize fitted = fit_within(canvas, options.max_side);
    if (fitted.width > MAX_IMAGE_SIDE || fitted.height > MAX_IMAGE_SIDE) {
        return fail("image too large: " + size_text(fitted.width, fitted.height));
    }
    if (canvas.width == 0 || canvas.height == 0) return encode_failure("bad picture dimensions");
    const bool resized = fitted != canvas;
    const bool convert = !source.icc().empty();

    // Every frame is encoded as a still of the same call would be.
    const bool lossless = options.lossless.value_or(false);
    WebPConfig config;
    if (!WebPConfigInit(&config)) return encode_failure("libwebp version mismatch");
    config.lossless = lossless ? 1 : 0;
    config.quality = lossless ? LOSSLESS_QUALITY : clamp_quality(options.quality.value_or(DEFAULT_QUALITY));
    config.alpha_compression = lossless ? 0 : 1;
    config.thread_level = options.spare_processors ? 1 : 0;
    if (!WebPValidateConfig(&config)) return encode_failure("invalid configuration");

    WebPAnimEncoderOptions encoder_options;
    if (!WebPAnimEncoderOptionsInit(&encoder_options)) return encode_failure("libwebp version mismatch");
    encoder_options.anim_params.loop_count = source.loop_count();
    encoder_options.minimize_size = 0;
    encoder_options.allow_mixed = 0;
    encoder_options.kmin = lossless ? kLosslessKeyMin : kLossyKeyMin;
    encoder_options.kmax = lossless ? kLosslessKeyMax : kLossyKeyMax;
    AnimEncoder encoder(
        WebPAnimEncoderNew(static_cast<int>(fitted.width), static_cast<int>(fitted.height), &encoder_options));
    if (!encoder) return encode_failure("out of memory");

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
    std::uint32_t frames = 0;
    const std::size_t canvas_bytes = std::size_t(canvas.width) * canvas.height * 4;
    for (;;) {
        const std::uint8_t* pixels = nullptr;
        int duration = 0;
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
                                    options.spare_processors);
            frame = std::move(image.samples8);
            pixels = frame.data();
        }
        if (resized) {
            frame = resize_rgba(frame, canvas, fitted, options.spare_processors);
            pixels = frame.data();
        }

        store_argb(pixels, fitted, pic);
        frame = {};
        if (!WebPAnimEncoderAdd(encoder.get(), pic, static_cast<int>(timestamp), &config)) {
            return encode_failure(WebPAnimEncoderGetError(encoder.get()));
        }
        ++frames;
        timestamp += duration;
        if (timestamp > std::numeric_limits<int>::max()) {
            return fail("animation too large: plays longer than " +
                        std::to_string(std::numeric_limits<int>::max() / 1000) + " s");
        }
    }
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, static_cast<int>(timestamp), nullptr)) {
        return encode_failure(WebPAnimEncoderGetError(encoder.get()));
    }
    WebPData webp;
    WebPDataInit(&webp);
    if (!WebPAnimEncoderAssemble(encoder.get(), &webp)) return encode_failure(WebPAnimEncoderGetError(encoder.get()));
    // The encoder's own copies of the encoded frames go before the file is
    // copied out, so that no more than two copies of the output exist at once.
    encoder.reset();
    CompressResult result;
    try {
        result.bytes.assign(webp.bytes, webp.bytes + webp.size);
    } catch (...) {
        WebPDataClear(&webp);
        throw;
    }
    WebPDataClear(&webp);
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
        return {layout.frames, layout.width, layout.height};
    }
    if (format == ImageFormat::WebP) {
        const auto layout = detail::scan_webp(data);
        return {layout.frames, layout.width, layout.height};
    }
    return {};
}

Result<CompressResult> compress_animation(std::span<const std::uint8_t> data, const CompressOptions& options,
                                          const AnimationProbe& probe) {
    try {
        return encode_animation(data, options, probe);
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}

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
    const std::uint64_t copies = 2 * pixels * 4;
    const std::uint64_t encoder = pixels * (6 * 4 + (lossless ? 16 : 6));
    return std::max(still, (std::uint64_t(1) << 20) + 2 * data.size() + source + copies + encoder);
}

}  // namespace orlinex::image
