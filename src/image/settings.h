// How one image is compressed: every choice of the compression command,
// settled once from what its caller gave (the page's call, the command line,
// the benchmark), and then taken as it is by the colour conversion, the resize
// and the encoder. A new setting is one member of Given, one member here and
// one line of from().
#pragma once

#include <cstdint>
#include <optional>

namespace orlinex::image {

inline constexpr float DEFAULT_QUALITY = 82.0f;
inline constexpr float MIN_QUALITY = 1.0f;
inline constexpr float MAX_QUALITY = 100.0f;
// In lossless mode libwebp reads its quality as the effort it spends.
inline constexpr float LOSSLESS_EFFORT = 75.0f;

struct CompressSettings {
    // What a caller asked for; an absent value takes the default.
    struct Given {
        std::optional<float> quality = std::nullopt;   // lossy quality; clamped to 1..100
        std::optional<bool> lossless = std::nullopt;   // absent: lossy
        std::uint32_t max_side = 0;                    // longest side of the output; 0: the source's size
        std::uint32_t target_size = 0;                 // the most bytes of the output; 0: no target
        std::optional<bool> animation = std::nullopt;  // absent: an animation gives its first frame
        // Keep the shooting details; absent: they are left out.
        std::optional<bool> keep_details = std::nullopt;
    };

    // Settles every choice. Nothing a caller gives is refused: a quality out
    // of range is clamped (NaN counts as below the range), and in lossless
    // mode the quality is kept but not used.
    static constexpr CompressSettings from(const Given& given) {
        CompressSettings s;
        const float q = given.quality.value_or(DEFAULT_QUALITY);
        s.quality = !(q >= MIN_QUALITY) ? MIN_QUALITY : q > MAX_QUALITY ? MAX_QUALITY : q;
        s.lossless = given.lossless.value_or(false);
        s.max_side = given.max_side;
        s.target_size = given.target_size;
        s.animation = given.animation.value_or(false);
        s.keep_details = given.keep_details.value_or(false);
        return s;
    }

    float quality = DEFAULT_QUALITY;  // lossy quality within 1..100, fractions kept
    bool lossless = false;
    float lossless_effort = LOSSLESS_EFFORT;
    std::uint32_t max_side = 0;  // 0: the source's size
    // In lossy mode, the most bytes the output may have: the highest whole
    // quality up to `quality` whose file fits is chosen. 0: no target.
    std::uint32_t target_size = 0;
    bool animation = false;  // an animated GIF or WebP gives an animated WebP
    // Carry the source's shooting details over into the WebP (shooting_details.h).
    bool keep_details = false;
    // Not asked for but found when the call runs: the call has processors to
    // spare, so libwebp works on a second thread (its thread_level), and a
    // colour conversion and a resize on a few. The bytes are the same either
    // way, only the time differs.
    bool spare_processors = false;

    // The quality libwebp is given: the lossy quality, or the lossless effort.
    constexpr float encoder_quality() const { return lossless ? lossless_effort : quality; }

    friend constexpr bool operator==(const CompressSettings&, const CompressSettings&) = default;
};

}  // namespace orlinex::image
