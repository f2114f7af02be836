#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orlinex::image {
namespace {

// One pixel's four channels, added and scaled together (SSE on x86-64).
typedef float Pixel __attribute__((vector_size(16)));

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
struct AxisFilter {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weight;
    std::uint32_t stride = 0;
};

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

// One input row as premultiplied float pixels (colour scaled by alpha / 255).
void premultiply_row(const std::uint8_t* src, std::uint32_t width, Pixel* dst) {
    for (std::uint32_t x = 0; x < width; ++x, src += 4) {
        const float a = src[3];
        const float k = a * (1.0f / 255.0f);
        dst[x] = Pixel{src[0] * k, src[1] * k, src[2] * k, a};
    }
}

void filter_row(const Pixel* src, const AxisFilter& f, std::uint32_t out_width, Pixel* dst) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
        const Pixel* p = src + f.first[x];
        const float* w = &f.weight[static_cast<std::size_t>(x) * f.stride];
        const std::uint32_t n = f.count[x];
        // Two sums halve the chain of dependent additions.
        Pixel a{0, 0, 0, 0}, b{0, 0, 0, 0};
        std::uint32_t k = 0;
        for (; k + 1 < n; k += 2) {
            a += p[k] * w[k];
            b += p[k + 1] * w[k + 1];
        }
        if (k < n) a += p[k] * w[k];
        dst[x] = a + b;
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
void unpremultiply_row(const Pixel* src, std::uint32_t width, std::uint8_t* dst) {
    for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
        const Pixel p = src[x];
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
    const AxisFilter across = axis_filter(from.width, to.width);
    const AxisFilter down = axis_filter(from.height, to.height);

    // Rows are filtered across as they are read, into a ring that holds the
    // most rows one output row needs; each output row is then filtered down
    // from the ring. Memory stays a few rows whatever the image size.
    const std::uint32_t ring_rows = std::min(down.stride, from.height);
    std::vector<Pixel> source_row(from.width);
    std::vector<Pixel> ring(static_cast<std::size_t>(ring_rows) * to.width);
    std::vector<Pixel> out_row(to.width);
    auto out = SampleArray<std::uint8_t>::uninitialised(static_cast<std::size_t>(to.width) * to.height * 4);

    std::uint32_t next_input = 0;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        const std::uint32_t first = down.first[y], n = down.count[y];
        for (; next_input < first + n; ++next_input) {
            premultiply_row(rgba.data() + static_cast<std::size_t>(next_input) * from.width * 4, from.width,
                            source_row.data());
            filter_row(source_row.data(), across, to.width,
                       ring.data() + static_cast<std::size_t>(next_input % ring_rows) * to.width);
        }
        const float* w = &down.weight[static_cast<std::size_t>(y) * down.stride];
        std::fill(out_row.begin(), out_row.end(), Pixel{0, 0, 0, 0});
        for (std::uint32_t k = 0; k < n; ++k) {
            const Pixel* src = ring.data() + static_cast<std::size_t>((first + k) % ring_rows) * to.width;
            const float wk = w[k];
            for (std::uint32_t x = 0; x < to.width; ++x) out_row[x] += src[x] * wk;
        }
        unpremultiply_row(out_row.data(), to.width, out.data() + static_cast<std::size_t>(y) * to.width * 4);
    }
    return out;
}

}  // namespace orlinex::image
