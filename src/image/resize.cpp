#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/parallel_parts.h"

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

// Whether every pixel of a row has alpha 255: the row's pixels ANDed together.
WIDE_CLONES bool row_is_opaque(const std::uint8_t* src, std::uint32_t width) {
    std::uint32_t all = 0xFFFFFFFFu;
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, src + 4 * static_cast<std::size_t>(x), sizeof pixel);
        all &= pixel;
    }
    std::uint8_t alpha[4];
    std::memcpy(alpha, &all, sizeof alpha);
    return alpha[3] == 255;
}

// One input row as premultiplied float pixels: colour scaled by alpha / 255,
// alpha kept. In an opaque row the scale is exactly 1, so the bytes are only
// widened. Plain loops, which the compiler vectorises.
WIDE_CLONES void premultiply_row(const std::uint8_t* src, std::uint32_t width, float* dst) {
    if (row_is_opaque(src, width)) {
        const std::size_t samples = 4 * static_cast<std::size_t>(width);
        for (std::size_t i = 0; i < samples; ++i) dst[i] = src[i];
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        const float a = src[3];
        const float k = a * (1.0f / 255.0f);
        dst[0] = src[0] * k;
        dst[1] = src[1] * k;
        dst[2] = src[2] * k;
        dst[3] = a;
    }
}

// Filters R rows across at once, two taps per step; each weight is loaded
// once for all R rows. The odd tap's partner has weight 0, but is read: a
// source row has a pixel after its end. Each row's sums are formed in the same
// order whatever R is, so the result does not depend on how rows are grouped.
template <std::uint32_t R>
__attribute__((always_inline)) inline void filter_across(const float* const* src, const AxisFilter& f,
                                                         std::uint32_t out_width, float* const* dst) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
        const std::size_t p = 4 * static_cast<std::size_t>(f.first[x]);
        const float* w = &f.pairs[static_cast<std::size_t>(x) * f.pair_stride * 8];
        const std::uint32_t n = (f.count[x] + 1) / 2;
        // Two sums a row halve the chain of dependent additions.
        Pair a[R] = {}, b[R] = {}, wv, pv;
        std::uint32_t k = 0;
        for (; k + 1 < n; k += 2) {
            std::memcpy(&wv, w + 8 * k, sizeof wv);
#pragma GCC unroll 8
            for (std::uint32_t r = 0; r < R; ++r) {
                std::memcpy(&pv, src[r] + p + 8 * k, sizeof pv);
                a[r] += pv * wv;
            }
            std::memcpy(&wv, w + 8 * k + 8, sizeof wv);
#pragma GCC unroll 8
            for (std::uint32_t r = 0; r < R; ++r) {
                std::memcpy(&pv, src[r] + p + 8 * k + 8, sizeof pv);
                b[r] += pv * wv;
            }
        }
        if (k < n) {
            std::memcpy(&wv, w + 8 * k, sizeof wv);
#pragma GCC unroll 8
            for (std::uint32_t r = 0; r < R; ++r) {
                std::memcpy(&pv, src[r] + p + 8 * k, sizeof pv);
                a[r] += pv * wv;
            }
        }
#pragma GCC unroll 8
        for (std::uint32_t r = 0; r < R; ++r) {
            const Pair t = a[r] + b[r];
            const Pixel sum = __builtin_shufflevector(t, t, 0, 1, 2, 3) + __builtin_shufflevector(t, t, 4, 5, 6, 7);
            std::memcpy(dst[r] + 4 * static_cast<std::size_t>(x), &sum, sizeof sum);
        }
    }
}

constexpr std::uint32_t ROWS_AT_ONCE = 4;

WIDE_CLONES void filter_row(const float* src, const AxisFilter& f, std::uint32_t out_width, float* dst) {
    filter_across<1>(&src, f, out_width, &dst);
}

WIDE_CLONES void filter_rows(const float* const* src, const AxisFilter& f, std::uint32_t out_width, float* const* dst) {
    filter_across<ROWS_AT_ONCE>(src, f, out_width, dst);
}

// out = Σ rows[k] × weight[k] over `floats` floats, a multiple of 8; four
// vectors at a time share each row's pointer and weight.
WIDE_CLONES void filter_down(const float* const* rows, const float* weight, std::uint32_t n, std::size_t floats,
                             float* out) {
    constexpr std::size_t BLOCK = 4;
    std::size_t i = 0;
    for (; i + 8 * BLOCK <= floats; i += 8 * BLOCK) {
        Pair acc[BLOCK], row;
#pragma GCC unroll 8
        for (std::size_t j = 0; j < BLOCK; ++j) {
            std::memcpy(&row, rows[0] + i + 8 * j, sizeof row);
            acc[j] = row * weight[0];
        }
        for (std::uint32_t k = 1; k < n; ++k) {
            const float* from = rows[k] + i;
            const float wk = weight[k];
#pragma GCC unroll 8
            for (std::size_t j = 0; j < BLOCK; ++j) {
                std::memcpy(&row, from + 8 * j, sizeof row);
                acc[j] += row * wk;
            }
        }
        std::memcpy(out + i, acc, sizeof acc);
    }
    for (; i < floats; i += 8) {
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
// back exactly, and a pixel left without alpha is transparent black. Two
// pixels a step, with the same arithmetic as to_byte for each channel.
WIDE_CLONES void unpremultiply_row(const float* src, std::uint32_t width, std::uint8_t* dst) {
    typedef std::int32_t Ints __attribute__((vector_size(32)));
    typedef std::uint8_t Bytes8 __attribute__((vector_size(8)));
    typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));
    const Pair zero{}, top{255, 255, 255, 255, 255, 255, 255, 255}, half{.5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f};
    std::uint32_t x = 0;
    for (; x + 1 < width; x += 2, src += 8, dst += 8) {
        Pair p;
        std::memcpy(&p, src, sizeof p);
        const Pair alpha = __builtin_shufflevector(p, p, 3, 3, 3, 3, 7, 7, 7, 7);
        // Colour scaled by 255 / alpha; alpha itself kept.
        const Pair scaled = p * (top / alpha);
        Pair v = __builtin_shufflevector(scaled, p, 0, 1, 2, 11, 4, 5, 6, 15);
        v = v > zero ? v : zero;  // also turns NaN into 0
        Ints q = __builtin_convertvector(v + half, Ints);
        q = v >= top ? Ints{255, 255, 255, 255, 255, 255, 255, 255} : q;
        const Ints a = __builtin_shufflevector(q, q, 3, 3, 3, 3, 7, 7, 7, 7);
        q = a == 0 ? Ints{} : q;
        // Every lane holds 0 to 255: its low byte is the value.
        Bytes32 lanes;
        std::memcpy(&lanes, &q, sizeof lanes);
        const Bytes8 bytes = __builtin_shufflevector(lanes, lanes, 0, 4, 8, 12, 16, 20, 24, 28);
        std::memcpy(dst, &bytes, sizeof bytes);
    }
    if (x < width) {
        const std::uint8_t alpha = to_byte(src[3]);
        if (alpha == 0) {
            dst[0] = dst[1] = dst[2] = dst[3] = 0;
            return;
        }
        const float k = 255.0f / src[3];
        dst[0] = to_byte(src[0] * k);
        dst[1] = to_byte(src[1] * k);
        dst[2] = to_byte(src[2] * k);
        dst[3] = alpha;
    }
}

// Output rows [first_row, end_row) of the resize. Input rows are filtered
// across as they are read, a few at once, into a ring that holds the most rows
// one output row needs and those read ahead with them; each output row is
// then filtered down from the ring. Memory stays a few rows whatever the image
// size. Ring rows are padded to whole pairs of pixels, source rows by a pixel.
void resize_band(const std::uint8_t* rgba, ImageSize from, ImageSize to, const AxisFilter& across,
                 const AxisFilter& down, std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out) {
    const std::uint32_t ring_rows = std::min(down.stride + ROWS_AT_ONCE - 1, from.height);
    const std::size_t row_floats = (static_cast<std::size_t>(to.width) + 1) / 2 * 8;
    const std::size_t source_floats = (static_cast<std::size_t>(from.width) + 1) * 4;
    std::vector<float> source(ROWS_AT_ONCE * source_floats, 0.0f);
    std::vector<float> ring(ring_rows * row_floats, 0.0f);
    std::vector<float> out_row(row_floats);
    std::vector<const float*> rows(down.stride);
    const float* sources[ROWS_AT_ONCE];
    float* targets[ROWS_AT_ONCE];

    std::uint32_t next_input = down.first[first_row];
    for (std::uint32_t y = first_row; y < end_row; ++y) {
        const std::uint32_t first = down.first[y], n = down.count[y];
        next_input = std::max(next_input, first);
        while (next_input < first + n) {
            // Reading ahead stays within the ring: the rows still needed
            // start at `first`, and first + n <= first + down.stride.
            const std::uint32_t batch = std::min(ROWS_AT_ONCE, from.height - next_input);
            for (std::uint32_t r = 0; r < batch; ++r) {
                float* row = source.data() + r * source_floats;
                premultiply_row(rgba + static_cast<std::size_t>(next_input + r) * from.width * 4, from.width, row);
                sources[r] = row;
                targets[r] = ring.data() + ((next_input + r) % ring_rows) * row_floats;
            }
            if (batch == ROWS_AT_ONCE) {
                filter_rows(sources, across, to.width, targets);
            } else {
                for (std::uint32_t r = 0; r < batch; ++r) filter_row(sources[r], across, to.width, targets[r]);
            }
            next_input += batch;
        }
        for (std::uint32_t k = 0; k < n; ++k) rows[k] = ring.data() + ((first + k) % ring_rows) * row_floats;
        filter_down(rows.data(), &down.weight[static_cast<std::size_t>(y) * down.stride], n, row_floats,
                    out_row.data());
        unpremultiply_row(out_row.data(), to.width, out + static_cast<std::size_t>(y) * to.width * 4);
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

SampleArray<std::uint8_t> resize_rgba(const SampleArray<std::uint8_t>& rgba, ImageSize from, ImageSize to,
                                      bool spare_processors) {
    AxisFilter across = axis_filter(from.width, to.width);
    spread_in_pairs(across);
    const AxisFilter down = axis_filter(from.height, to.height);
    auto out = SampleArray<std::uint8_t>::uninitialised(static_cast<std::size_t>(to.width) * to.height * 4);
    // Bands of output rows are independent: each reads the input rows it
    // needs (a few are read by two bands) and writes only its own rows.
    constexpr std::size_t MIN_BAND_ROWS = 64;
    run_in_parts(to.height, parts_to_use(spare_processors), MIN_BAND_ROWS,
                 [&](std::size_t first_row, std::size_t end_row) {
                     resize_band(rgba.data(), from, to, across, down, static_cast<std::uint32_t>(first_row),
                                 static_cast<std::uint32_t>(end_row), out.data());
                 });
    return out;
}

}  // namespace orlinex::image
