/*
 * Turns 8-bit RGB into sRGB with table lookups around a single matrix multiplication. The factory
 * `from` vets a profile, samples its three curves into tables and joins its colorant matrix with
 * the inverse of sRGB's; `run` then only looks up, multiplies, clamps and encodes. The output
 * table is a function-local static, so converters share it and their pointer to it stays valid
 * when they are copied. An object must come from `from` before `run` is called, since a default
 * one has no output table.
 */
#include "image/matrix_shaper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/handle.h"

namespace orlinex::image::detail {
namespace {

using Profile = Handle<void, cmsCloseProfile>;

// Linear light in [0, 1] is looked up at this many steps: near black, where
// sRGB's encoding is steepest, a step is a tenth of an output level.
constexpr std::size_t kOutSteps = std::size_t(1) << 15;

using Matrix = std::array<double, 9>;

// The matrix whose columns are the three colorants (XYZ).
Matrix colorant_matrix(const std::array<cmsCIEXYZ, 3>& colorants) {
    Matrix m{};
    // Matrices are stored row by row, so colorant c fills column c: green's Y lands in m[4].
    for (std::size_t c = 0; c < 3; ++c) {
        m[0 + c] = colorants[c].X;
        m[3 + c] = colorants[c].Y;
        m[6 + c] = colorants[c].Z;
    }
    return m;
}

std::optional<Matrix> colorant_matrix(cmsHPROFILE profile) {
    std::array<cmsCIEXYZ, 3> colorants{};
    for (std::size_t c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, kColorantTags[c]));
        if (xyz == nullptr) return std::nullopt;
        colorants[c] = *xyz;
    }
    return colorant_matrix(colorants);
}

std::optional<Matrix> inverse(const Matrix& m) {
    // The cofactors of the first row serve twice: for the determinant and, divided by it, as the
    // first column of the inverse.
    const double a = m[4] * m[8] - m[5] * m[7], b = m[5] * m[6] - m[3] * m[8], c = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * a + m[1] * b + m[2] * c;
    // Written as a negated comparison so that a NaN determinant is refused along with one near
    // zero.
    if (!(std::fabs(det) > 1e-12)) return std::nullopt;
    return Matrix{a / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                  b / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                  c / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// Applied to a colour, the product acts as `b` first and `a` second.
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix p{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            p[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    return p;
}

double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

std::uint8_t to_level(double v) {
    // Clamping first keeps the rounded value in 0 to 255; 0.5 gives 127.5, which rounds to 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

const std::array<std::uint8_t, kOutSteps + 1>& srgb_encoding() {
    static const auto table = [] {
        std::array<std::uint8_t, kOutSteps + 1> t{};
        // The loop includes kOutSteps itself, so that linear 1.0 has an entry of its own, index
        // 32768.
        for (std::size_t i = 0; i <= kOutSteps; ++i) t[i] = to_level(srgb_encode(double(i) / kOutSteps));
        return t;
    }();
    return table;
}

}  // namespace

const std::array<cmsCIEXYZ, 3>& srgb_colorants() {
    static const std::array<cmsCIEXYZ, 3> colorants = [] {
        std::array<cmsCIEXYZ, 3> c{};
        Profile srgb(cmsCreate_sRGBProfile());
        for (std::size_t i = 0; i < 3; ++i) {
            const auto* xyz = srgb ? static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), kColorantTags[i])) : nullptr;
            // A colorant that cannot be read stays zero. That makes the matrix singular, so
            // `inverse` refuses it and `from` returns empty.
            if (xyz != nullptr) c[i] = *xyz;
        }
        return c;
    }();
    return colorants;
}

std::optional<MatrixShaperToSrgb> MatrixShaperToSrgb::from(cmsHPROFILE profile) {
    // A profile with a perceptual table is converted through that table.
    if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsIsTag(profile, cmsSigAToB0Tag) ||
        !cmsIsMatrixShaper(profile)) {
        return std::nullopt;
    }
    const auto source = colorant_matrix(profile);
    const auto to_srgb = inverse(colorant_matrix(srgb_colorants()));
    if (!source || !to_srgb) return std::nullopt;

    MatrixShaperToSrgb m;
    for (std::size_t c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, kCurveTags[c]));
        if (curve == nullptr) return std::nullopt;
        // A curve that does not start at black leaves a black point for the
        // general transform to compensate.
        if (std::fabs(cmsEvalToneCurveFloat(curve, 0.0f)) > 1e-6f) return std::nullopt;
        // Entry v holds the curve at v / 255, so entry 255 is the curve at exactly 1.
        for (std::size_t v = 0; v < 256; ++v) m.linear_[c][v] = cmsEvalToneCurveFloat(curve, float(v) / 255.0f);
    }
    // The source matrix goes on the right: linear RGB goes to XYZ first, then to linear sRGB. The
    // product is formed in double and narrowed to float only once.
    const Matrix combined = product(*to_srgb, *source);
    for (std::size_t i = 0; i < 9; ++i) m.matrix_[i] = static_cast<float>(combined[i]);
    m.encode_ = srgb_encoding().data();
    return m;
}

void MatrixShaperToSrgb::run(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, unsigned in_channels,
                             unsigned out_channels) const {
    const auto& [r_lin, g_lin, b_lin] = linear_;
    const auto& m = matrix_;
    const std::uint8_t* encode = encode_;
    const auto level = [encode](float v) {
        // Colours outside sRGB give values below 0 or above 1, which are clamped to keep the index
        // within the table. A NaN fails the first test and becomes 0.
        v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        return encode[static_cast<std::size_t>(v * float(kOutSteps) + 0.5f)];
    };
    for (std::size_t i = 0; i < pixels; ++i, in += in_channels, out += out_channels) {
        // All three inputs are read before any output is written, which is what lets `in` and
        // `out` be the same array.
        const float r = r_lin[in[0]], g = g_lin[in[1]], b = b_lin[in[2]];
        const float x = m[0] * r + m[1] * g + m[2] * b;
        const float y = m[3] * r + m[4] * g + m[5] * b;
        const float z = m[6] * r + m[7] * g + m[8] * b;
        out[0] = level(x);
        out[1] = level(y);
        out[2] = level(z);
    }
}

}  // namespace orlinex::image::detail
