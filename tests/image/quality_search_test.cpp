#include "image/quality_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace orlinex::image::detail {
namespace {

// Sizes against quality in the shapes the search meets: smooth growth, a
// flat stretch then a steep one (libwebp's step near 75), a picture whose low
// qualities all cost the same (a fixed part such as an alpha plane), and a
// curve with a dip, where size does not rise with quality everywhere.
struct Curve {
    std::string name;
    std::function<double(int)> shape;
    std::uint64_t size(int q) const { return static_cast<std::uint64_t>(shape(q)); }
};

std::vector<Curve> curves() {
    return {
        {"smooth", [](int q) { return 20000 * std::exp(0.025 * q); }},
        {"step", [](int q) { return 50000 + 400.0 * q + (q > 75 ? 9000.0 * (q - 75) : 0.0); }},
        {"fixed part", [](int q) { return 30000 + 40.0 * q * q; }},
        {"dip", [](int q) { return 10000 + 900.0 * q - (q == 50 ? 2500.0 : 0.0); }},
    };
}

// Runs the search over a curve as the encoder would, each quality tried at
// most once; the number of tries, and the answer in `found`.
int search(const Curve& c, std::uint32_t target, int max_quality, int& found) {
    Search s(target, max_quality);
    std::set<int> tried;
    while (!s.done()) {
        const int q = s.next();
        EXPECT_TRUE(tried.insert(q).second) << "quality " << q << " tried twice";
        EXPECT_GT(q, s.lo());
        EXPECT_LT(q, s.hi());
        s.record_size(q, c.size(q));
        if (tried.size() > 100) break;
    }
    found = s.lo();
    return static_cast<int>(tried.size());
}

TEST(QualitySearch, FindsTheHighestQualityThatFitsWithFewTries) {
    for (const auto& c : curves()) {
        for (const int max_quality : {100, 82, 30}) {
            const auto lowest = static_cast<double>(c.size(1)), highest = static_cast<double>(c.size(max_quality));
            for (const double share : {-0.1, 0.0, 0.2, 0.5, 0.8, 0.97, 1.0, 1.2}) {
                const auto target = static_cast<std::uint32_t>(lowest + share * (highest - lowest));
                SCOPED_TRACE(c.name + " cap " + std::to_string(max_quality) + " target " + std::to_string(target));
                int q = 0;
                const int tries = search(c, target, max_quality, q);
                if (q == 0) {
                    EXPECT_GT(c.size(1), target) << "quality 1 fits but nothing was found";
                } else {
                    EXPECT_LE(c.size(q), target);
                    if (q < max_quality) {
                        EXPECT_GT(c.size(q + 1), target);
                    }
                }
                // Bisection's seven tries over a hundred qualities, and a
                // few where the curve is not the usual shape.
                EXPECT_LE(tries, 10);
            }
        }
    }
}

}  // namespace
}  // namespace orlinex::image::detail
