#include "image/target_size.h"

#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "image/quality_search.h"
#include "image/riff.h"

namespace orlinex::image {

std::string target_unreachable(std::uint64_t target, std::uint64_t smallest) {
    return std::string(kTargetUnreachablePrefix) + std::to_string(target) + " bytes wanted, " +
           std::to_string(smallest) + " bytes at quality 1";
}

namespace {

using detail::Search;

// A picture is searched on a probe from this many pixels; a smaller one's
// encodes cost about what the probe's would.
constexpr std::uint64_t kProbeFrom = 512 * 512;

Error encode_failure(const std::string& what) {
    return fail("WebP encoding failed: " + what);
}

// A picture imported once, in YUV, and encoded at as many qualities as the
// search asks for. libwebp's lossy encoder only reads the YUV planes, apart
// from flattening fully transparent areas, which gives the same planes every
// time; so the same picture gives each quality the same file as a fresh
// import would (the tests compare them).
class ReusablePicture {
public:
    ReusablePicture() { initialised_ = WebPPictureInit(&pic_) != 0; }
    ~ReusablePicture() {
        if (initialised_) WebPPictureFree(&pic_);
    }
    ReusablePicture(const ReusablePicture&) = delete;
    ReusablePicture& operator=(const ReusablePicture&) = delete;

    Result<bool> import(SampleArray<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                        PixelLayout layout) {
        if (!initialised_) return encode_failure("libwebp version mismatch");
        pic_.use_argb = 0;
        pic_.width = static_cast<int>(width);
        pic_.height = static_cast<int>(height);
        const int ok = layout == PixelLayout::rgb
                           ? WebPPictureImportRGB(&pic_, pixels.data(), static_cast<int>(width * 3))
                           : WebPPictureImportRGBA(&pic_, pixels.data(), static_cast<int>(width * 4));
        pixels = {};  // the picture holds its own copy now
        if (!ok) return encode_failure("out of memory");
        // The encoder flattens what cannot be seen before every encode; done
        // once here, the encodes without the alpha plane below see the same
        // planes as those with it.
        WebPCleanupTransparentArea(&pic_);
        transparent_ = WebPPictureHasTransparency(&pic_) != 0;
        return true;
    }

    // Whether the files carry an alpha plane.
    bool transparent() const { return transparent_; }

    // A second picture with the same planes, for an encode on another thread.
    Result<bool> copy_from(const ReusablePicture& other) {
        if (!initialised_) return encode_failure("libwebp version mismatch");
        if (!WebPPictureCopy(&other.pic_, &pic_)) return encode_failure("out of memory");
        transparent_ = other.transparent_;
        return true;
    }

    // A picture of bands of `rows` rows of macroblocks (16 pixel rows each),
    // one starting at every `every`-th row of macroblocks, stacked: its files
    // grow with quality as the whole picture's do, at a fraction of the cost.
    // The number of bands, or 0 where the picture has too few for two.
    int make_probe(ReusablePicture& probe, int every, int rows) const {
        const int mb_rows = pic_.height / 16;
        const int taken = mb_rows >= rows ? (mb_rows - rows) / every + 1 : 0;
        if (taken < 2 || !probe.initialised_) return 0;
        WebPPicture& dst = probe.pic_;
        dst.use_argb = 0;
        const bool alpha = transparent_ && pic_.a != nullptr;
        dst.colorspace = alpha ? WEBP_YUV420A : WEBP_YUV420;
        dst.width = pic_.width;
        dst.height = taken * rows * 16;
        if (!WebPPictureAlloc(&dst)) return 0;
        const int uv_width = (pic_.width + 1) / 2;
        for (int i = 0; i < taken; ++i) {
            const int from = i * every * 16, to = i * rows * 16;
            for (int r = 0; r < rows * 16; ++r) {
                std::copy_n(pic_.y + (from + r) * pic_.y_stride, pic_.width, dst.y + (to + r) * dst.y_stride);
                if (alpha)
                    std::copy_n(pic_.a + (from + r) * pic_.a_stride, pic_.width, dst.a + (to + r) * dst.a_stride);
            }
            for (int r = 0; r < rows * 8; ++r) {
                std::copy_n(pic_.u + (from / 2 + r) * pic_.uv_stride, uv_width, dst.u + (to / 2 + r) * dst.uv_stride);
                std::copy_n(pic_.v + (from / 2 + r) * pic_.uv_stride, uv_width, dst.v + (to / 2 + r) * dst.uv_stride);
            }
        }
        probe.transparent_ = alpha;
        return taken;
    }

    // The file at `quality`, or with `alpha` false the same file without its
    // alpha plane. libwebp's lossy encoder codes the alpha plane apart from
    // the rest, with settings that do not involve the quality, and the
    // colour planes without looking at the alpha plane (once transparent
    // areas are flattened): so the two files have the same colour chunk, and
    // differ by the same alpha chunk at every quality. Not to be called on
    // one picture from two threads.
    Result<std::vector<std::uint8_t>> encode(int quality, bool thread, bool alpha = true) {
        WebPConfig config;
        if (!WebPConfigInit(&config)) return encode_failure("libwebp version mismatch");
        config.quality = static_cast<float>(quality);
        config.alpha_compression = 1;
        config.thread_level = thread ? 1 : 0;
        if (!WebPValidateConfig(&config)) return encode_failure("invalid configuration");
        WebPMemoryWriter writer;
        WebPMemoryWriterInit(&writer);
        pic_.writer = WebPMemoryWrite;
        pic_.custom_ptr = &writer;
        std::uint8_t* const a = pic_.a;
        if (!alpha) pic_.a = nullptr;
        const int ok = WebPEncode(&config, &pic_);
        pic_.a = a;
        pic_.writer = nullptr;
        pic_.custom_ptr = nullptr;
        if (!ok) {
            WebPMemoryWriterClear(&writer);
            return encode_failure(webp_error_text(pic_.error_code));
        }
        std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
        WebPMemoryWriterClear(&writer);
        return out;
    }

private:
    WebPPicture pic_{};
    bool initialised_ = false;
    bool transparent_ = false;
};

// The chunks of a file with an alpha plane that come before its colour chunk
// (the RIFF header, VP8X and ALPH), kept from one encode so that files
// encoded without the alpha plane can be completed: a simple file is the
// 12-byte RIFF header and the colour chunk ("VP8 "), and the full file is
// these chunks and the same colour chunk, with the RIFF size set anew.
class AlphaChunks {
public:
    static constexpr std::size_t kSimpleHeader = 12;

    // The leading chunks of a file encoded with its alpha plane; false when
    // the file has no colour chunk where one is expected.
    bool keep(const std::vector<std::uint8_t>& file) {
        const std::size_t at = colour_chunk(file);
        if (at == 0) return false;
        head_.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    bool kept() const { return !head_.empty(); }
    // How many bytes the alpha plane adds to a file.
    std::size_t extra() const { return head_.size() - kSimpleHeader; }

    // The full file for a simple file encoded without the alpha plane.
    std::optional<std::vector<std::uint8_t>> complete(const std::vector<std::uint8_t>& simple) const {
        if (colour_chunk(simple) != kSimpleHeader) return std::nullopt;
        std::vector<std::uint8_t> out;
        out.reserve(head_.size() + simple.size() - kSimpleHeader);
        out.insert(out.end(), head_.begin(), head_.end());
        out.insert(out.end(), simple.begin() + kSimpleHeader, simple.end());
        const std::uint64_t riff = out.size() - 8;
        if (riff > 0xffffffffu) return std::nullopt;
        detail::put_le(out.data() + 4, riff, 4);
        return out;
    }

private:
    // Where the "VP8 " chunk starts, walking the chunks after the RIFF
    // header; 0 where there is none.
    static std::size_t colour_chunk(const std::vector<std::uint8_t>& file) {
        if (file.size() < kSimpleHeader || std::memcmp(file.data(), "RIFF", 4) != 0 ||
            std::memcmp(file.data() + 8, "WEBP", 4) != 0) {
            return 0;
        }
        std::size_t at = kSimpleHeader;
        while (at + 8 <= file.size()) {
            if (std::memcmp(file.data() + at, "VP8 ", 4) == 0) return at;
            const std::uint32_t size = detail::le32(file.data() + at + 4);
            at += 8 + static_cast<std::size_t>(size) + (size & 1);
        }
        return 0;
    }

    std::vector<std::uint8_t> head_;
};

// A picture of kProbeFrom pixels or more is searched on a probe first: a
// sample of its rows, whose size at a quality times the ratio of the whole
// picture's size to the probe's predicts the whole file's size, so that the
// full encodes go straight to the qualities that decide the answer. Both are
// taken without the alpha plane, which adds the same bytes at every quality:
// known after the first full encode, and before it estimated from one encode
// of the probe with its alpha plane.
//
// The ratio is not the ratio of the areas. Each band of the probe sits under
// an unrelated one, which the encoder's prediction from the row above does
// not suit: over the benchmark's pictures, a row of the probe costs from 20 %
// less to 60 % more than the picture's rows do on average, so that a fixed
// allowance misses the first full encode by up to twenty qualities. A second
// probe of the same bands two rows of macroblocks deep tells the overhead
// apart: the difference of the two is what the bands' second rows cost, each
// under the row it sits under in the picture, which predicts most pictures
// within 8 %. So the first ratio is the area's times the share of the
// probe that difference is, measured once, at the first quality the probe
// points to below the highest (near the answer, since the share drifts with
// quality too). A probe of one row in four, of a smaller picture, takes a
// fixed share instead: its deep probe would cost half a full encode. Then the
// ratio is measured at each quality encoded in full and taken between the two
// measured qualities nearest.
class Probe {
public:
    Probe(const ReusablePicture& picture, std::uint32_t width, std::uint32_t height, bool threads)
        : picture_(picture),
          // One row of macroblocks in eight, or in four where that would give
          // fewer than eight bands to sample the picture's rows with.
          every_(height / 16 >= 64 ? 8 : 4),
          mb_rows_(static_cast<int>(height / 16)),
          threads_(threads) {
        if (static_cast<std::uint64_t>(width) * height >= kProbeFrom) bands_ = picture.make_probe(sample_, every_, 1);
        first_ratio_ = static_cast<double>(mb_rows_) / std::max(bands_, 1) * kFixedShare;
        overhead_measured_ = !active() || every_ != 8;
    }

    // Whether the picture is probed at all.
    bool active() const { return bands_ > 0; }
    int encodes() const { return encodes_; }
    bool sampled(int q) const { return sizes_.count(q) != 0; }

    // Estimates the alpha plane's bytes from the probe's, at `quality`.
    Result<bool> guess_alpha(int quality) {
        if (!active() || !sample_.transparent()) return true;
        auto with = sample_.encode(quality, threads_);
        if (!with) return std::move(with).take_error();
        ++encodes_;
        auto without = size_at(quality);
        if (!without) return std::move(without).take_error();
        alpha_bytes_ = std::max(0.0, static_cast<double>(with->size()) - static_cast<double>(*without)) * first_ratio_;
        return true;
    }

    // The alpha plane's bytes, once known from a full encode.
    void alpha_known(double bytes) { alpha_bytes_ = bytes; }

    // The whole file's size at a quality, which fixes the ratio there.
    Result<bool> calibrate(int q, std::uint64_t whole) {
        auto at = size_at(q);
        if (!at) return std::move(at).take_error();
        ratios_[q] = (static_cast<double>(whole) - alpha_bytes_) / static_cast<double>(*at);
        return true;
    }

    // The highest quality from 1 to max_quality predicted to fit the target
    // (0 where none), searched on the probe.
    Result<int> answer(std::uint32_t target, int max_quality) {
        for (;;) {
            Search on_probe(target, max_quality);
            for (const auto& [q, size] : sizes_) on_probe.record_size(q, predicted(q, size));
            bool remeasured = false;
            while (!on_probe.done() && !remeasured) {
                const int q = on_probe.next();
                auto size = size_at(q);
                if (!size) return std::move(size).take_error();
                if (!overhead_measured_ && q != max_quality) {
                    // Searched again with the measured share.
                    if (auto measured = measure_overhead(q); !measured) return std::move(measured).take_error();
                    remeasured = true;
                } else {
                    on_probe.record_size(q, predicted(q, *size));
                }
            }
            if (!remeasured) return on_probe.lo();
        }
    }

private:
    static constexpr double kFixedShare = 0.88;  // the usual share, where it is not measured

    Result<std::uint64_t> size_at(int q) {
        if (auto it = sizes_.find(q); it != sizes_.end()) return it->second;
        auto bytes = sample_.encode(q, threads_, false);
        if (!bytes) return std::move(bytes).take_error();
        ++encodes_;
        sizes_[q] = bytes->size();
        return bytes->size();
    }

    // The share of the probe's size at q, its size there known, that is not
    // overhead, from the deep probe.
    Result<bool> measure_overhead(int q) {
        overhead_measured_ = true;
        ReusablePicture deep;
        const int deep_bands = picture_.make_probe(deep, every_, 2);
        if (deep_bands < 2) return true;
        auto bytes = deep.encode(q, threads_, false);
        if (!bytes) return std::move(bytes).take_error();
        ++encodes_;
        const double single = static_cast<double>(sizes_.at(q));
        const double share = (static_cast<double>(bytes->size()) - single) / single;
        // A difference out of all proportion says the bands differ too much
        // for it; the fixed share stays.
        if (share > 0.4 && share < 1.3) first_ratio_ = share * mb_rows_ / deep_bands;
        return true;
    }

    double ratio_at(int q) const {
        if (ratios_.empty()) return first_ratio_;
        const auto above = ratios_.lower_bound(q);
        if (above == ratios_.begin()) return above->second;
        const auto below = std::prev(above);
        if (above == ratios_.end()) return below->second;
        const double t = static_cast<double>(q - below->first) / (above->first - below->first);
        return below->second + t * (above->second - below->second);
    }

    std::uint64_t predicted(int q, std::uint64_t probe_bytes) const {
        return static_cast<std::uint64_t>(std::llround(alpha_bytes_ + ratio_at(q) * static_cast<double>(probe_bytes)));
    }

    const ReusablePicture& picture_;
    ReusablePicture sample_;
    int every_;
    int mb_rows_;
    bool threads_;
    int bands_ = 0;  // 0: not probed
    double first_ratio_ = 0;
    bool overhead_measured_ = true;
    double alpha_bytes_ = 0;
    std::map<int, std::uint64_t> sizes_;  // the probe's, without the alpha plane
    std::map<int, double> ratios_;        // measured at each quality encoded in full
    int encodes_ = 0;
};

}  // namespace

Result<TargetEncode> encode_to_target(SampleArray<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      PixelLayout layout, const TargetSettings& settings) {
    const int max_quality = std::clamp(settings.max_quality, 1, 100);
    ReusablePicture picture;
    if (auto imported = picture.import(pixels, width, height, layout); !imported) {
        return std::move(imported).take_error();
    }
    // A second thread, in the encoder or for a paired encode, only where an
    // encode takes long enough to repay starting one.
    const bool threads =
        settings.spare_processors && static_cast<std::uint64_t>(width) * height >= settings.threads_from;
    // The second picture for paired encodes, copied when first needed.
    std::optional<ReusablePicture> twin;
    int encodes = 0;

    // A picture with transparency is encoded with its alpha plane once, and
    // then without it, its files completed with the first one's alpha chunk.
    AlphaChunks alpha;
    auto encode_full = [&](ReusablePicture& from, int q, bool thread) -> Result<std::vector<std::uint8_t>> {
        if (!from.transparent()) return from.encode(q, thread);
        if (!alpha.kept()) {
            // Only the first encode, which runs alone, keeps the chunk.
            auto bytes = from.encode(q, thread);
            if (bytes && encodes == 0) alpha.keep(*bytes);
            return bytes;
        }
        auto simple = from.encode(q, thread, false);
        if (!simple) return std::move(simple).take_error();
        auto full = alpha.complete(*simple);
        if (!full) return from.encode(q, thread);  // not laid out as expected: encoded whole instead
        return std::move(*full);
    };

    Search search(settings.target_size, max_quality);
    Probe probe(picture, width, height, threads);
    if (auto guessed = probe.guess_alpha(max_quality); !guessed) return std::move(guessed).take_error();
    // The whole file's size at q, told to the probe.
    auto calibrate = [&](int q) -> Result<bool> {
        if (!probe.active()) return true;
        if (alpha.kept()) probe.alpha_known(static_cast<double>(alpha.extra()));
        return probe.calibrate(q, search.size_at(q));
    };

    while (!search.done()) {
        int q = 0;
        // Whether q is the highest quality the probe predicts to fit, rather
        // than the one above the highest known to fit, tried to close the
        // bracket.
        bool predicted_fit = false;
        if (probe.active()) {
            auto answer = probe.answer(settings.target_size, max_quality);
            if (!answer) return std::move(answer).take_error();
            q = std::clamp(*answer, search.lo() + 1, search.hi() - 1);
            predicted_fit = *answer >= q;
        } else {
            q = search.next();
        }
        // The quality above is encoded at once where, with q, it is likely to
        // decide the answer: beside a calibrated prediction of the answer, or
        // without a probe, within a close bracket.
        int other = 0;
        if (threads) {
            other = probe.active() ? (encodes > 0 && predicted_fit ? search.above(q) : 0) : search.partner(q);
        }
        if (other == 0) {
            auto bytes = encode_full(picture, q, threads);
            if (!bytes) return std::move(bytes).take_error();
            ++encodes;
            search.record(q, std::move(*bytes));
            if (auto told = calibrate(q); !told) return std::move(told).take_error();
            continue;
        }
        if (!twin) {
            twin.emplace();
            if (auto copied = twin->copy_from(picture); !copied) return std::move(copied).take_error();
        }
        // Each thread encodes a picture of its own with a configuration of its
        // own; libwebp's encoder shares nothing between calls but its
        // function tables, which it sets up once under a lock.
        Result<std::vector<std::uint8_t>> second = fail("not run");
        std::thread helper([&] { second = encode_full(*twin, other, false); });
        auto first = encode_full(picture, q, false);
        helper.join();
        if (!first) return std::move(first).take_error();
        if (!second) return std::move(second).take_error();
        encodes += 2;
        search.record(q, std::move(*first));
        search.record(other, std::move(*second));
        if (auto told = calibrate(q); !told) return std::move(told).take_error();
        if (probe.sampled(other)) (void)calibrate(other);
    }
    if (search.lo() == 0) return fail(target_unreachable(settings.target_size, search.size_at(1)));
    TargetEncode out;
    out.quality = search.lo();
    out.bytes = search.take_best();
    out.encodes = encodes;
    out.probe_encodes = probe.encodes();
    return out;
}

}  // namespace orlinex::image
