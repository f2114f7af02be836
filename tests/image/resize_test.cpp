#include "image/resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace orlinex::image {
namespace {

struct FitCase {
    std::string name;
    ImageSize size;
    std::uint32_t max_side;
    ImageSize expected;
};

class FitWithin : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWithin, KeepsTheAspectAndNeverEnlarges) {
    const auto& c = GetParam();
    const ImageSize got = fit_within(c.size, c.max_side);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(Resize, FitWithin,
                         ::testing::Values(FitCase{"NoLimit", {6000, 4000}, 0, {6000, 4000}},
                                           FitCase{"SmallerThanLimit", {1000, 800}, 1280, {1000, 800}},
                                           FitCase{"EqualToLimit", {1280, 720}, 1280, {1280, 720}},
                                           FitCase{"Landscape", {6000, 4000}, 2560, {2560, 1707}},      // 1706.67
                                           FitCase{"Portrait", {2250, 4000}, 1280, {720, 1280}},        // exact
                                           FitCase{"RoundsDown", {9000, 3000}, 2560, {2560, 853}},      // 853.33
                                           FitCase{"HalfRoundsUp", {4000, 10}, 1000, {1000, 3}},        // 2.5
                                           FitCase{"BelowHalfRoundsDown", {4000, 9}, 1000, {1000, 2}},  // 2.25
                                           FitCase{"AtLeastOnePixel", {10000, 1}, 2560, {2560, 1}},
                                           FitCase{"Square", {5000, 5000}, 1920, {1920, 1920}},
                                           FitCase{"LimitOne", {3, 2}, 1, {1, 1}},
                                           FitCase{"LargestSides", {4294967295u, 4294967294u}, 3, {3, 3}}),
                         [](const auto& info) { return info.param.name; });

using Rgba = SampleArray<std::uint8_t>;

Rgba make(ImageSize s, auto pixel) {
    auto a = Rgba::uninitialised(std::size_t(s.width) * s.height * 4);
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const std::array<std::uint8_t, 4> p = pixel(x, y);
            std::memcpy(&a[(std::size_t(y) * s.width + x) * 4], p.data(), 4);
        }
    return a;
}

const std::uint8_t* at(const Rgba& a, ImageSize s, std::uint32_t x, std::uint32_t y) {
    return &a[(std::size_t(y) * s.width + x) * 4];
}

// A flat colour comes back exactly, up to and including the edges, whatever
// the factors (none, whole, fractional, different per axis).
TEST(ResizeRgba, FlatColourStaysExact) {
    const ImageSize from{97, 61};
    const Rgba in = make(from, [](auto, auto) { return std::array<std::uint8_t, 4>{10, 200, 31, 255}; });
    for (const ImageSize to : {ImageSize{97, 61}, ImageSize{40, 25}, ImageSize{97, 7}, ImageSize{1, 1}}) {
        const Rgba out = resize_rgba(in, from, to);
        ASSERT_EQ(out.size(), std::size_t(to.width) * to.height * 4);
        for (std::uint32_t y = 0; y < to.height; ++y)
            for (std::uint32_t x = 0; x < to.width; ++x) {
                const auto* p = at(out, to, x, y);
                ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{10, 200, 31, 255}))
                    << to.width << "x" << to.height << " at " << x << "," << y;
            }
    }
}

// A smooth pattern, far below the output's Nyquist frequency, comes out as
// the same pattern sampled at the output pixels' centres: this places the
// centres right (no half-pixel shift) and keeps the passband flat, on both
// axes and across the rows the filter keeps in its ring.
TEST(ResizeRgba, SmoothPatternIsSampledAtTheOutputCentres) {
    const ImageSize from{600, 420}, to{173, 61};
    auto f = [](double x, double y) {
        return 128 + 60 * std::sin(2 * M_PI * x / 97.0 + 0.3) * std::cos(2 * M_PI * y / 131.0 + 0.1);
    };
    const Rgba in = make(from, [&](std::uint32_t x, std::uint32_t y) {
        const auto v = static_cast<std::uint8_t>(std::lround(f(x + 0.5, y + 0.5)));
        return std::array<std::uint8_t, 4>{v, std::uint8_t(255 - v), 77, 255};
    });
    const Rgba out = resize_rgba(in, from, to);
    const double sx = double(from.width) / to.width, sy = double(from.height) / to.height;
    double worst = 0;
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x < to.width; ++x) {
            const double want = f((x + 0.5) * sx, (y + 0.5) * sy);
            const auto* p = at(out, to, x, y);
            worst = std::max({worst, std::fabs(p[0] - want), std::fabs(p[1] - (255 - want))});
            ASSERT_EQ(p[2], 77);
            ASSERT_EQ(p[3], 255);
        }
    EXPECT_LE(worst, 2.0);
}

// One-pixel stripes are above any downscaled image's Nyquist frequency: a
// proper low-pass filter turns them into their mean grey, where dropping
// or box-averaging pixels would leave stripes or beats.
TEST(ResizeRgba, DetailTooFineForTheOutputIsFilteredOut) {
    const ImageSize from{331, 40}, to{100, 12};
    const Rgba in = make(from, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x % 2 == 0 ? 0 : 255;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const Rgba out = resize_rgba(in, from, to);
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 1; x + 1 < to.width; ++x) EXPECT_NEAR(at(out, to, x, y)[0], 127.5, 3) << x;
}

// An opaque white shape on a transparent background whose invisible pixels
// are black (or any colour): filtering straight colour would grey the
// shape's soft edge; filtered premultiplied, every pixel that shows at all
// is white.
TEST(ResizeRgba, TransparentPixelsLendNoColour) {
    const ImageSize from{120, 90}, to{37, 28};
    const Rgba in = make(from, [](std::uint32_t x, std::uint32_t y) {
        const double dx = x - 60.0, dy = y - 45.0;
        if (dx * dx + dy * dy < 30.0 * 30.0) return std::array<std::uint8_t, 4>{255, 255, 255, 255};
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 2), 0, std::uint8_t(y), 0};
    });
    const Rgba out = resize_rgba(in, from, to);
    int soft = 0;
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x < to.width; ++x) {
            const auto* p = at(out, to, x, y);
            if (p[3] == 0) continue;
            if (p[3] < 255) ++soft;
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{255, 255, 255}))
                << "alpha " << int(p[3]) << " at " << x << "," << y;
        }
    EXPECT_GT(soft, 0);  // the edge really is soft, so the colours above were tested
    EXPECT_EQ(at(out, to, 0, 0)[3], 0);
    EXPECT_EQ(at(out, to, 18, 14)[3], 255);
}

// A textured picture with a few translucent and transparent patches, odd
// sides, so that rows are read in groups with a remainder.
Rgba textured(ImageSize s) {
    return make(s, [](std::uint32_t x, std::uint32_t y) {
        const auto v = [](std::uint32_t t) { return std::uint8_t((t * 2654435761u) >> 24); };
        std::uint8_t alpha = 255;
        if (y % 97 < 5) alpha = std::uint8_t(x * 7);  // a band of varying alpha every 97 rows
        if (y % 211 == 3 && x % 5 == 0) alpha = 0;
        return std::array<std::uint8_t, 4>{v(x * 31 + y), v(x + y * 17), v(x ^ y), alpha};
    });
}

// Sharing the rows among threads must not change a byte: each band reads the
// rows around its edges again and writes only its own.
TEST(ResizeRgba, SplittingAmongThreadsChangesNothing) {
    for (const auto& [from, to] :
         {std::pair{ImageSize{1001, 1333}, ImageSize{377, 502}}, std::pair{ImageSize{640, 4099}, ImageSize{640, 1023}},
          std::pair{ImageSize{2000, 130}, ImageSize{1999, 129}}}) {
        const Rgba in = textured(from);
        const Rgba whole = resize_rgba(in, from, to, false);
        const Rgba split = resize_rgba(in, from, to, true);
        ASSERT_EQ(whole.size(), split.size());
        EXPECT_EQ(std::memcmp(whole.data(), split.data(), whole.size()), 0) << from.width << "x" << from.height;
    }
}

// An opaque row is only widened, never scaled by its alpha; the result must be
// what scaling by 255 / 255 gives. The second picture has one translucent
// pixel at the end of every row, which sends each row down the general path:
// away from that column, both must agree to the byte.
TEST(ResizeRgba, OpaqueRowsTakeTheShortCutExactly) {
    const ImageSize from{803, 67}, to{251, 21};
    const auto colour = [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 3 + y), std::uint8_t(x ^ (y * 5)), std::uint8_t(y * 11),
                                           255};
    };
    const Rgba opaque = make(from, colour);
    const Rgba marked = make(from, [&](std::uint32_t x, std::uint32_t y) {
        auto p = colour(x, y);
        if (x == from.width - 1) p[3] = 254;
        return p;
    });
    const Rgba a = resize_rgba(opaque, from, to), b = resize_rgba(marked, from, to);
    for (std::uint32_t y = 0; y < to.height; ++y)
        for (std::uint32_t x = 0; x + 8 < to.width; ++x)
            ASSERT_EQ(std::memcmp(at(a, to, x, y), at(b, to, x, y), 4), 0) << x << "," << y;
}

}  // namespace
}  // namespace orlinex::image
