#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orlinex::image {
namespace {

// One pixel's four channels, added and scaled together, and two neighbouring
// pixels (or two filter taps) at once. Rows are kept as plain floats and
// these are loaded and stored with memcpy, which compiles to one move.
typedef float Pixel __attribute__((vector_size(16)));
typedef float Pair __attribute__((vector_size(32)));

// The inner loops are built twice on x86-64, for the baseline and for
// processors with AVX2 and FMA (eight floats and a fused multiply-add per
// instruction), and the better one is picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define WIDE_CLONES
#endif

constexpr double LOBES = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

double lanczos(double x) {
    x = std::fabs(x);
    return x < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0;
}

// The weights of one axis: output pixel i takes `count[i]` input pixels from
// `first[i]` on, with weights `weight[i * stride ...]` that add up to 1.
// `pairs` holds the same weights two taps to eight floats (each weight four
// times, once per channel), `pair_stride` such groups per output pixel, the
// odd tap's partner 0.
struct AxisFilter {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weight;
    std::uint32_t stride = 0;
    std::vector<float> pairs;
    std::uint32_t pair_stride = 0;
};

void spread_in_pairs(AxisFilter& f) {
    f.pair_stride = (f.stride + 1) / 2;
    f.pairs.assign(f.first.size() * f.pair_stride * 8, 0.0f);
    for (std::size_t i = 0; i < f.first.size(); ++i) {
        for (std::uint32_t k = 0; k < f.count[i]; ++k) {
            float* group = &f.pairs[(i * f.pair_stride + k / 2) * 8 + (k % 2) * 4];
            std::fill(group, group + 4, f.weight[i * f.stride + k]);
        }
    }
}

// Pixel centres sit at half-integers on both sides. The kernel is stretched by
// the reduction factor so that it cuts off above the output's Nyquist
// frequency; near the edges the taps outside the image are dropped and the rest
// renormalised, so an edge neither darkens nor brightens.
AxisFilter axis_filter(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);
    const double support = LOBES * stretch;
    AxisFilter f;
    f.stride = static_cast<std::uint32_t>(std::ceil(2 * support)) + 1;
    f.first.resize(out);
    f.count.resize(out);
    f.weight.assign(static_cast<std::size_t>(out) * f.stride, 0.0f);
    std::vector<double> w(f.stride);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support + 0.5)));
        const auto hi = std::min<std::int64_t>(in, static_cast<std::int64_t>(std::floor(centre + support + 0.5)));
        double sum = 0;
        std::uint32_t n = 0;
        for (std::int64_t j = lo; j < hi && n < f.stride; ++j, ++n) {
            w[n] = lanczos((static_cast<double>(j) + 0.5 - centre) / stretch);
            sum += w[n];
        }
        // A window can lose so much to the edge that its weights cancel; the
        // nearest input pixel alone stands in then.
        if (n == 0 || std::fabs(sum) < 1e-9) {
            const auto nearest = std::min<std::int64_t>(in - 1, static_cast<std::int64_t>(centre));
            f.first[i] = static_cast<std::uint32_t>(nearest);
            f.count[i] = 1;
            f.weight[static_cast<std::size_t>(i) * f.stride] = 1.0f;
            continue;
        }
        f.first[i] = static_cast<std::uint32_t>(lo);
        f.count[i] = n;
        for (std::uint32_t k = 0; k < n; ++k) {
            f.weight[static_cast<std::size_t>(i) * f.stride + k] = static_cast<float>(w[k] / sum);
        }
    }
    return f;
}

// One input row as premultiplied float pixels (colour scaled by alpha / 255),
// two pixels per step.
WIDE_CLONES void premultiply_row(const std::uint8_t* src, std::uint32_t width, float* dst) {
    typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
    const Pair opaque{255, 255, 255, 255, 255, 255, 255, 255};
    std::uint32_t x = 0;
    for (; x + 1 < width; x += 2, src += 8, dst += 8) {
        Bytes8 bytes;
        std::memcpy(&bytes, src, sizeof bytes);
        const Pair p = __builtin_convertvector(bytes, Pair);
        // Each pixel's alpha on its colour channels, 255 on alpha itself.
        const Pair scale = __builtin_shufflevector(p, opaque, 3, 3, 3, 8, 7, 7, 7, 8) * (1.0f / 255.0f);
        const Pair out = p * scale;
        std::memcpy(dst, &out, sizeof out);
    }
    if (x < width) {
        const float a = src[3];
        const float k = a * (1.0f / 255.0f);
        const Pixel p{src[0] * k, src[1] * k, src[2] * k, a};
        std::memcpy(dst, &p, sizeof p);
    }
}

// Two neighbouring source pixels as eight floats.
struct FloatPixels {
    const float* row;
    void operator()(std::size_t pixel, Pair& out) const { std::memcpy(&out, row + 4 * pixel, sizeof out); }
};
// Filters a row across, two taps per step. The odd tap's partner has weight
// 0, but is read: the source has a pixel after the row's end.
template <typename Source>
__attribute__((always_inline)) inline void filter_across(Source src, const AxisFilter& f, std::uint32_t out_width,
                                                         float* dst) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
        const std::size_t p = f.first[x];
        const float* w = &f.pairs[static_cast<std::size_t>(x) * f.pair_stride * 8];
        const std::uint32_t n = (f.count[x] + 1) / 2;
        // Two sums halve the chain of dependent additions.
        Pair a{}, b{}, wv, pv;
        std::uint32_t k = 0;
        for (; k + 1 < n; k += 2) {
            std::memcpy(&wv, w + 8 * k, sizeof wv);
            src(p + 2 * k, pv);
            a += pv * wv;
            std::memcpy(&wv, w + 8 * k + 8, sizeof wv);
            src(p + 2 * k + 2, pv);
            b += pv * wv;
        }
        if (k < n) {
            std::memcpy(&wv, w + 8 * k, sizeof wv);
            src(p + 2 * k, pv);
            a += pv * wv;
        }
        a += b;
        const Pixel sum = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
        std::memcpy(dst + 4 * static_cast<std::size_t>(x), &sum, sizeof sum);
    }
}

WIDE_CLONES void filter_row(const float* src, const AxisFilter& f, std::uint32_t out_width, float* dst) {
    filter_across(FloatPixels{src}, f, out_width, dst);
}

// out = Σ rows[k] × weight[k] over `floats` floats, a multiple of 8.
WIDE_CLONES void filter_down(const float* const* rows, const float* weight, std::uint32_t n, std::size_t floats,
                             float* out) {
    for (std::size_t i = 0; i < floats; i += 8) {
        Pair acc, row;
        std::memcpy(&row, rows[0] + i, sizeof row);
        acc = row * weight[0];
        for (std::uint32_t k = 1; k < n; ++k) {
            std::memcpy(&row, rows[k] + i, sizeof row);
            acc += row * weight[k];
        }
        std::memcpy(out + i, &acc, sizeof acc);
    }
}

std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v + 0.5f);
}

// Back to straight 8-bit RGBA. The filter's negative lobes can push alpha out
// of range; colour is divided by the unclamped alpha, so an opaque area comes
// back exactly, and a pixel left without alpha is transparent black.
void unpremultiply_row(const float* src, std::uint32_t width, std::uint8_t* dst) {
    for (std::uint32_t x = 0; x < width; ++x, dst += 4, src += 4) {
        const float* p = src;
        const std::uint8_t alpha = to_byte(p[3]);
        if (alpha == 0) {
            dst[0] = dst[1] = dst[2] = dst[3] = 0;
            continue;
        }
        const float k = 255.0f / p[3];
        dst[0] = to_byte(p[0] * k);
        dst[1] = to_byte(p[1] * k);
        dst[2] = to_byte(p[2] * k);
        dst[3] = alpha;
    }
}

}  // namespace

ImageSize fit_within(ImageSize size, std::uint32_t max_side) {
    const std::uint32_t longer = std::max(size.width, size.height);
    if (max_side == 0 || longer <= max_side) return size;
    const std::uint32_t shorter = std::min(size.width, size.height);
    // shorter × max_side / longer, rounded half up, in integers so that exact
    // halves stay exact.
    const std::uint64_t num = 2ull * shorter * max_side + longer;
    const auto scaled = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(num / (2ull * longer)));
    return size.width >= size.height ? ImageSize{max_side, scaled} : ImageSize{scaled, max_side};
}

SampleArray<std::uint8_t> resize_rgba(const SampleArray<std::uint8_t>& rgba, ImageSize from, ImageSize to) {
    AxisFilter across = axis_filter(from.width, to.width);
    spread_in_pairs(across);
    const AxisFilter down = axis_filter(from.height, to.height);

    // Rows are filtered across as they are read, into a ring that holds the
    // most rows one output row needs; each output row is then filtered down
    // from the ring. Memory stays a few rows whatever the image size. Ring
    // rows are padded to whole pairs of pixels, the source row by a pixel.
    const std::uint32_t ring_rows = std::min(down.stride, from.height);
    const std::size_t row_floats = (static_cast<std::size_t>(to.width) + 1) / 2 * 8;
    std::vector<float> source_row((static_cast<std::size_t>(from.width) + 1) * 4, 0.0f);
    std::vector<float> ring(ring_rows * row_floats, 0.0f);
    std::vector<float> out_row(row_floats);
    std::vector<const float*> rows(down.stride);
    auto out = SampleArray<std::uint8_t>::uninitialised(static_cast<std::size_t>(to.width) * to.height * 4);

    std::uint32_t next_input = 0;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        const std::uint32_t first = down.first[y], n = down.count[y];
        for (; next_input < first + n; ++next_input) {
            premultiply_row(rgba.data() + static_cast<std::size_t>(next_input) * from.width * 4, from.width,
                            source_row.data());
            filter_row(source_row.data(), across, to.width, ring.data() + (next_input % ring_rows) * row_floats);
        }
        for (std::uint32_t k = 0; k < n; ++k) rows[k] = ring.data() + ((first + k) % ring_rows) * row_floats;
        filter_down(rows.data(), &down.weight[static_cast<std::size_t>(y) * down.stride], n, row_floats,
                    out_row.data());
        unpremultiply_row(out_row.data(), to.width, out.data() + static_cast<std::size_t>(y) * to.width * 4);
    }
    return out;
}

}  // namespace orlinex::image
