#include "image/quality_search.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orlinex::image::detail {

namespace {

// The usual shape of libwebp's lossy size against quality, as the logarithm
// of the size relative to that at quality 82, at a few qualities (the mean of
// a photograph, a drawing with transparency and a tiled pattern): flat in the
// low range, with a step between 75 and 80 and steep above. A picture's own
// curve is taken as this one stretched and shifted, so that one or two
// encodes place the rest of it.
struct Knot {
    double quality;
    double log_size;
};
constexpr Knot kShape[] = {{1, -1.741},  {10, -1.340}, {20, -1.127}, {30, -0.970}, {40, -0.804},
                           {50, -0.677}, {60, -0.528}, {70, -0.414}, {75, -0.321}, {80, -0.098},
                           {82, 0.0},    {85, 0.161},  {90, 0.475},  {95, 0.819},  {100, 1.059}};

double shape_at(double q) {
    const std::size_t n = std::size(kShape);
    if (q <= kShape[0].quality) return kShape[0].log_size;
    for (std::size_t i = 1; i < n; ++i) {
        if (q <= kShape[i].quality) {
            const Knot a = kShape[i - 1], b = kShape[i];
            return a.log_size + (q - a.quality) / (b.quality - a.quality) * (b.log_size - a.log_size);
        }
    }
    return kShape[n - 1].log_size;
}

// The quality where the shape reaches `v`; beyond its ends, its end slopes
// carry on.
double quality_at(double v) {
    const std::size_t n = std::size(kShape);
    if (v <= kShape[0].log_size) {
        const Knot a = kShape[0], b = kShape[1];
        return a.quality + (v - a.log_size) * (b.quality - a.quality) / (b.log_size - a.log_size);
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (v <= kShape[i].log_size) {
            const Knot a = kShape[i - 1], b = kShape[i];
            return a.quality + (v - a.log_size) / (b.log_size - a.log_size) * (b.quality - a.quality);
        }
    }
    const Knot a = kShape[n - 2], b = kShape[n - 1];
    return b.quality + (v - b.log_size) * (b.quality - a.quality) / (b.log_size - a.log_size);
}

}  // namespace

double Search::log_size(int q) const {
    return std::log(static_cast<double>(sizes_.at(q)));
}

int Search::next() const {
    if (sizes_.empty()) return max_;
    const double goal = std::log(static_cast<double>(target_));
    const bool both = lo_ > 0 && hi_ <= max_;
    if (both && stalled()) return lo_ + (hi_ - lo_) / 2;
    // Which side the next try should land on: the side not yet known, or
    // the one the last two tries missed.
    const int n = static_cast<int>(last_.size());
    const bool last_fit = fits(last_[n - 1]);
    const bool twice = n >= 2 && fits(last_[n - 2]) == last_fit;
    int q = 0;
    if (!both || twice) {
        // The margin grows with how far the nearest size is from the
        // target, as the prediction's error does.
        const int edge = last_fit ? lo_ : hi_;
        const double miss = std::abs(log_size(edge) - goal);
        const double margin = std::clamp(0.25 * miss, 0.005, 0.03);
        q = last_fit ? static_cast<int>(std::floor(predict(goal + margin))) + 1
                     : static_cast<int>(std::floor(predict(goal - margin)));
    } else {
        q = static_cast<int>(std::floor(predict(goal)));
    }
    return std::clamp(q, lo_ + 1, hi_ - 1);
}

double Search::predict(double goal) const {
    const bool below = lo_ > 0, above = hi_ <= max_;
    if (below && above) {
        const double a = log_size(lo_), b = log_size(hi_);
        if (!(b > a)) return lo_ + (hi_ - lo_) / 2.0;
        const double sa = shape_at(lo_), sb = shape_at(hi_);
        return quality_at(sa + (goal - a) / (b - a) * (sb - sa));
    }
    const int edge = below ? lo_ : hi_;
    std::optional<int> second;
    for (const auto& [q, size] : sizes_) {
        (void)size;
        if (q == edge || (below ? q > edge : q < edge)) continue;
        if (!second || std::abs(q - edge) < std::abs(*second - edge)) second = q;
    }
    double gain = 1.0;
    if (second) {
        const double ds = shape_at(edge) - shape_at(*second);
        const double g = (log_size(edge) - log_size(*second)) / ds;
        if (ds != 0 && g > 0.25 && g < 4.0) gain = g;
    }
    return quality_at(shape_at(edge) + (goal - log_size(edge)) / gain);
}

bool Search::stalled() const {
    const std::size_t n = last_.size();
    if (n < 3) return false;
    return fits(last_[n - 1]) == fits(last_[n - 2]) && fits(last_[n - 2]) == fits(last_[n - 3]) && hi_ - lo_ > 3;
}

}  // namespace orlinex::image::detail
