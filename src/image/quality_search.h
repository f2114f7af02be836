// The search for the highest whole quality whose file fits a number of bytes,
// over the sizes it is told: which quality to try next, from what is known
// and from the usual shape of libwebp's lossy size against quality.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace orlinex::image::detail {

// The search's knowledge: every size encoded so far, the highest quality known
// to fit with its file, and the lowest known not to.
class Search {
public:
    Search(std::uint32_t target, int max_quality) : target_(target), hi_(max_quality + 1), max_(max_quality) {}

    bool done() const { return hi_ - lo_ <= 1; }
    bool encoded(int q) const { return sizes_.count(q) != 0; }
    int lo() const { return lo_; }
    int hi() const { return hi_; }

    // A file, kept while its quality is the highest known to fit.
    void record(int q, std::vector<std::uint8_t> bytes) {
        const bool best = bytes.size() <= target_ && q > lo_;
        record_size(q, bytes.size());
        if (best) best_ = std::move(bytes);
    }

    // A size without its file.
    void record_size(int q, std::uint64_t size) {
        sizes_[q] = size;
        if (size <= target_) {
            lo_ = std::max(lo_, q);
        } else {
            hi_ = std::min(hi_, q);
        }
        last_.push_back(q);
    }

    // The next quality to try, strictly between lo and hi. With both sides
    // known, the highest quality predicted to fit. With one side known, a
    // quality predicted to lie just across the target, so that the next try
    // closes the bracket rather than creeping towards it along a flat
    // stretch. When predictions keep landing on the same side of a wide
    // bracket, its middle is tried instead.
    int next() const;

    // A second quality to try at once beside `candidate`: the one above it,
    // which with it decides the answer where the prediction is right. Only
    // once both sides are known and close, since a pair tried further out
    // mostly adds an encode that tells little.
    int partner(int candidate) const {
        if (lo_ == 0 || hi_ > max_ || hi_ - lo_ > 6) return 0;
        return above(candidate);
    }

    // The quality above `candidate` where it is still open; 0 where not.
    int above(int candidate) const {
        const int other = candidate + 1;
        return other < hi_ && !encoded(other) ? other : 0;
    }

    std::uint64_t size_at(int q) const { return sizes_.at(q); }
    std::vector<std::uint8_t> take_best() { return std::move(best_); }

private:
    bool fits(int q) const { return sizes_.at(q) <= target_; }
    double log_size(int q) const;

    // The quality at which the size's logarithm reaches `goal`, on the shape
    // fitted to what is known. Between a fitting and a failing quality, the
    // shape is stretched to pass through both; with one side known, through
    // its two nearest points where they agree with the shape's direction, or
    // shifted through the nearest one.
    double predict(double goal) const;

    // The last three tries narrowed the bracket from the same side, which is how
    // interpolation creeps along a curved stretch.
    bool stalled() const;

    std::uint32_t target_;
    int lo_ = 0;  // 0: nothing known to fit
    int hi_;      // max + 1: nothing known not to fit
    int max_;
    std::map<int, std::uint64_t> sizes_;
    std::vector<int> last_;
    std::vector<std::uint8_t> best_;
};

}  // namespace orlinex::image::detail
