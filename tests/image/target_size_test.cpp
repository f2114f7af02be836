#include "image/target_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.h"
#include "image/compress.h"

namespace orlinex::image {
namespace {

using namespace testing;

// Pictures whose size changes with quality as real ones do: a smooth photo
// stand-in (gradients under a little noise), the same as a JPEG, one with
// transparent and half transparent areas, where libwebp flattens what cannot
// be seen before it encodes (the search encodes its alpha plane only once),
// and the photo with an alpha plane that is opaque everywhere (a file with no
// alpha chunk).
struct Fixture {
    std::string name;
    Bytes file;
};

std::uint8_t grain(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 28);  // 0 to 15
}

std::vector<Fixture> fixtures() {
    constexpr int w = 160, h = 120;
    std::uint32_t seed = 7;
    PngSpec photo{.width = w, .height = h, .color_type = 2, .bit_depth = 8};
    Bytes rgb;
    PngSpec holes{.width = w, .height = h, .color_type = 6, .bit_depth = 8};
    PngSpec opaque{.width = w, .height = h, .color_type = 6, .bit_depth = 8};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t r = static_cast<std::uint8_t>(x + grain(seed));
            const std::uint8_t g = static_cast<std::uint8_t>(y * 2 + grain(seed));
            const std::uint8_t b = static_cast<std::uint8_t>(((x / 10 + y / 10) % 2) * 120 + grain(seed));
            photo.samples.insert(photo.samples.end(), {r, g, b});
            rgb.insert(rgb.end(), {r, g, b});
            const std::uint8_t a = x < 40 ? 0 : y < 30 ? 128 : 255;
            holes.samples.insert(holes.samples.end(), {r, g, b, a});
            opaque.samples.insert(opaque.samples.end(), {r, g, b, 255});
        }
    }
    return {{"Photo", png_file(photo)},
            {"Jpeg", jpeg_file(rgb, w, h, JpegKind::rgb, 92)},
            {"Alpha", png_file(holes)},
            {"OpaqueAlpha", png_file(opaque)}};
}

Result<CompressResult> at_quality(const Bytes& file, float quality) {
    return compress_image(file, CompressSettings::from({.quality = quality}));
}

Result<CompressResult> to_target(const Bytes& file, std::uint32_t target, float quality = DEFAULT_QUALITY,
                                 bool spare = false) {
    // Settled as a call's arguments are, so that the quality is clamped.
    auto settings = CompressSettings::from({.quality = quality, .target_size = target});
    settings.spare_processors = spare;
    return compress_image(file, settings);
}

std::uint64_t size_at(const Bytes& file, int quality) {
    auto r = at_quality(file, static_cast<float>(quality));
    EXPECT_TRUE(r) << r.error();
    return r ? r->optimized_size : 0;
}

// The rule a target must meet, checked against plain compressions: the file
// fits, it is the file of its quality as compressed without a target, and
// the next quality up (within the cap) does not fit. Also the search's cost.
void expect_highest_fitting(const Fixture& f, std::uint32_t target, int cap, bool spare) {
    SCOPED_TRACE(f.name + " target " + std::to_string(target) + " cap " + std::to_string(cap) +
                 (spare ? " paired" : " alone"));
    auto r = to_target(f.file, target, static_cast<float>(cap), spare);
    ASSERT_TRUE(r) << r.error();
    const int q = static_cast<int>(r->quality);
    EXPECT_EQ(static_cast<float>(q), r->quality);
    EXPECT_GE(q, 1);
    EXPECT_LE(q, cap);
    EXPECT_LE(r->optimized_size, target);
    EXPECT_EQ(r->optimized_size, r->bytes.size());
    auto plain = at_quality(f.file, static_cast<float>(q));
    ASSERT_TRUE(plain);
    EXPECT_EQ(r->bytes, plain->bytes) << "the kept file is not the one its quality gives";
    if (q < cap) {
        EXPECT_GT(size_at(f.file, q + 1), target);
    }
    EXPECT_LE(r->encodes, 7);
    EXPECT_GE(r->encodes, 1);
}

TEST(TargetSize, HighestQualityThatFits) {
    for (const auto& f : fixtures()) {
        const std::uint64_t s82 = size_at(f.file, 82);
        const std::uint64_t s1 = size_at(f.file, 1);
        ASSERT_GT(s82, s1 + 200) << f.name << ": the fixture's size hardly depends on quality";
        std::vector<std::uint32_t> targets;
        for (double share : {1.5, 1.0, 0.75, 0.5, 0.3}) {
            const auto t = static_cast<std::uint32_t>(static_cast<double>(s82) * share);
            if (t >= s1) targets.push_back(t);
        }
        targets.push_back(static_cast<std::uint32_t>(size_at(f.file, 40)));  // exactly a quality's size fits
        targets.push_back(static_cast<std::uint32_t>(s1));                   // only the lowest quality fits
        for (const auto t : targets) {
            for (const bool spare : {false, true}) expect_highest_fitting(f, t, 82, spare);
        }
    }
}

// A picture from 512 x 512 pixels is searched on a sample of its rows first
// (the alpha plane sampled with the rest): one row of macroblocks in eight
// with a second, deeper sample of the same rows where the picture has 64 rows
// of them or more, and one in four below that. Either way the answer obeys the
// same rule.
PngSpec sampled_picture(int w, int h) {
    std::uint32_t seed = 11;
    PngSpec spec{.width = static_cast<std::uint32_t>(w),
                 .height = static_cast<std::uint32_t>(h),
                 .color_type = 6,
                 .bit_depth = 8};
    spec.samples.reserve(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto r = static_cast<std::uint8_t>(x / 4 + grain(seed) * 2);
            const auto g = static_cast<std::uint8_t>(y / 4 + grain(seed));
            const auto b = static_cast<std::uint8_t>(((x / 64 + y / 48) % 3) * 90 + grain(seed));
            const int dx = x - w / 2, dy = y - h / 2;
            const std::uint8_t a = dx * dx + dy * dy > (w * 7 / 16) * (w * 7 / 16) ? 0 : 255;
            spec.samples.insert(spec.samples.end(), {r, g, b, a});
        }
    }
    return spec;
}

TEST(TargetSize, SampledPicturesFollowTheSameRule) {
    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case c : {Case{"deep sample", 1024, 1040}, Case{"one row in four", 720, 520}}) {
        const Fixture f{c.name, png_file(sampled_picture(c.width, c.height))};
        const std::uint64_t s82 = size_at(f.file, 82);
        for (const double share : {0.75, 0.3}) {
            const auto target = static_cast<std::uint32_t>(static_cast<double>(s82) * share);
            for (const bool spare : {false, true}) expect_highest_fitting(f, target, 82, spare);
            auto r = to_target(f.file, target);
            ASSERT_TRUE(r);
            EXPECT_GT(r->probe_encodes, 0) << c.name;
        }
    }
}

// A small picture is searched on one thread; with threads allowed for it,
// the paired encodes (alpha plane completed on both threads) give the same
// answer and the same bytes as plain compressions.
TEST(TargetSize, PairedEncodesFollowTheSameRule) {
    constexpr std::uint32_t w = 160, h = 120;
    std::uint32_t seed = 5;
    PngSpec spec{.width = w, .height = h, .color_type = 6, .bit_depth = 8};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto r = static_cast<std::uint8_t>(x + grain(seed));
            const auto g = static_cast<std::uint8_t>(y * 2 + grain(seed));
            const auto b = static_cast<std::uint8_t>(((x / 10 + y / 10) % 2) * 120 + grain(seed));
            const std::uint8_t a = x < 40 ? 0 : y < 30 ? 128 : 255;
            spec.samples.insert(spec.samples.end(), {r, g, b, a});
        }
    }
    const Bytes file = png_file(spec);
    const std::uint64_t s82 = size_at(file, 82);
    for (const double share : {0.9, 0.75, 0.5, 0.3}) {
        const auto target = static_cast<std::uint32_t>(static_cast<double>(s82) * share);
        SCOPED_TRACE(target);
        auto pixels = SampleArray<std::uint8_t>::uninitialised(spec.samples.size());
        std::copy(spec.samples.begin(), spec.samples.end(), pixels.data());
        const TargetSettings settings{
            .target_size = target, .max_quality = 82, .spare_processors = true, .threads_from = 0};
        auto r = encode_to_target(std::move(pixels), w, h, PixelLayout::rgba, settings);
        ASSERT_TRUE(r) << r.error();
        EXPECT_LE(r->bytes.size(), target);
        auto plain = at_quality(file, static_cast<float>(r->quality));
        ASSERT_TRUE(plain);
        EXPECT_EQ(r->bytes, plain->bytes);
        if (r->quality < 82) {
            EXPECT_GT(size_at(file, r->quality + 1), target);
        }
        EXPECT_LE(r->encodes, 7);
    }
}

TEST(TargetSize, QualityIsCappedByTheCall) {
    const auto f = fixtures().front();
    const auto roomy = static_cast<std::uint32_t>(size_at(f.file, 100) * 2);
    struct Case {
        float quality;
        int expected;
    };
    // A fractional cap allows the whole qualities up to it; out of range, the
    // call's quality is clamped as without a target.
    for (const Case c : {Case{50, 50}, Case{60.7f, 60}, Case{100, 100}, Case{250, 100}, Case{0.5f, 1}}) {
        auto r = to_target(f.file, roomy, c.quality);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->quality, static_cast<float>(c.expected)) << c.quality;
        EXPECT_EQ(r->encodes, 1) << "a cap that fits needs no search";
    }
    // With a cap below the unconstrained answer the cap rules.
    expect_highest_fitting(f, static_cast<std::uint32_t>(size_at(f.file, 70)), 55, false);
}

TEST(TargetSize, UnreachableTargetFailsWithBothSizes) {
    for (const auto& f : fixtures()) {
        const std::uint64_t s1 = size_at(f.file, 1);
        for (const auto target : {static_cast<std::uint32_t>(s1 - 1), 1u}) {
            for (const bool spare : {false, true}) {
                auto r = to_target(f.file, target, DEFAULT_QUALITY, spare);
                ASSERT_FALSE(r) << f.name;
                EXPECT_EQ(r.error(), target_unreachable(target, s1)) << f.name;
            }
        }
    }
    EXPECT_EQ(target_unreachable(204800, 358605),
              "target size unreachable: 204800 bytes wanted, 358605 bytes at quality 1");
}

TEST(TargetSize, LosslessAndNoTargetEncodeOnce) {
    const auto f = fixtures().front();
    auto lossless = compress_image(f.file, CompressSettings::from({.lossless = true, .target_size = 10}));
    ASSERT_TRUE(lossless) << lossless.error();
    EXPECT_EQ(lossless->quality, 0.0f);
    EXPECT_EQ(lossless->encodes, 1);
    auto plain = compress_image(f.file, CompressSettings::from({.quality = 67.5f}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->quality, 67.5f);
    EXPECT_EQ(plain->encodes, 1);
}

}  // namespace
}  // namespace orlinex::image
