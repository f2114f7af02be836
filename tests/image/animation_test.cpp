// Animations kept as animated WebP: the composed frames, their durations and
// the loop count, read back from the output with libwebp's animation decoder,
// against a composition worked out here from the fixture's description.
#include "image/animation.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/animation_frames.h"
#include "image/compress.h"
#include "image/estimate.h"

namespace orlinex::image {
namespace {

using namespace testing;

// One frame of a GIF written here: a rectangle of palette indices and its
// graphic control block.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;   // width × height, or one index filling the rectangle
    int delay = 10;  // hundredths of a second
    int disposal = DISPOSAL_UNSPECIFIED;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlaced = false;
    std::vector<Rgb> palette;  // a local colour table; empty: the global one

    // Palette index at (x, y) within the rectangle, row by row: in a frame 6 wide, (2, 1) reads
    // element 8. Apart from the single filling index, indices must hold width × height entries;
    // nothing checks it.
    std::uint8_t index(int x, int y) const {
        return indices.size() == 1 ? indices[0] : indices[std::size_t(y) * width + x];
    }
};

struct Gif {
    int width = 8, height = 8;
    std::vector<Rgb> palette;
    int loops = -1;  // NETSCAPE2.0 repetitions; -1: no extension
    std::vector<Frame> frames;
};

// giflib's output callback: UserData is the Bytes pointer given to EGifOpen, and returning fewer
// than n would count as a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

struct FreeColourMap {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, FreeColourMap>;

// A GIF colour table holds a power of two entries, and GifMakeMapObject returns null for other
// counts. Six colours therefore become eight, the last two black; one colour becomes two.
ColourMap colour_map(const std::vector<Rgb>& palette) {
    std::vector<GifColorType> colours;
    for (const auto& c : palette) colours.push_back({c[0], c[1], c[2]});
    int size = 2;
    while (size < int(colours.size())) size *= 2;
    colours.resize(size, GifColorType{0, 0, 0});
    return ColourMap(GifMakeMapObject(size, colours.data()));
}

// The file through giflib's encoder, lines of interlaced frames in pass order.
Bytes write_gif(const Gif& g) {
    // Receives bytes until EGifCloseFile, so it has to outlive the encoder.
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen");
    // Extensions belong to GIF89a; the version goes out with the screen descriptor, so it is
    // chosen first.
    EGifSetGifVersion(gif, true);
    const ColourMap global = colour_map(g.palette);  // giflib keeps copies of the maps it is given
    bool ok = EGifPutScreenDesc(gif, g.width, g.height, 8, 0, global.get()) == GIF_OK;
    if (g.loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block 1, then the count as low and high byte: 3 repetitions give 1, 3, 0. Values
        // above 65535 do not fit.
        const GifByteType count[] = {1, GifByteType(g.loops & 0xFF), GifByteType(g.loops >> 8)};
        ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof app, app) == GIF_OK &&
             EGifPutExtensionBlock(gif, sizeof count, count) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const auto& f : g.frames) {
        // The control block applies to the image that follows it, so it is written before the
        // image descriptor.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delay;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension(&gcb, ext);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
        const ColourMap local = f.palette.empty() ? nullptr : colour_map(f.palette);
        if (local == nullptr && gif->Image.ColorMap != nullptr) {
            // giflib keeps a copy of a frame's own colour table until the next
            // frame. A next frame with a table of its own frees that copy; one
            // that uses the global table forgets it unfreed. Free it first.
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local.get()) == GIF_OK;
        std::vector<int> rows;
        if (f.interlaced) {
            // Interlaced rows go out in four passes. For a height of 11 they are 0, 8, then 4,
            // then 2, 6, 10, then 1, 3, 5, 7, 9: eleven rows, none twice.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < f.height; y += kStep[pass]) rows.push_back(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) rows.push_back(y);
        }
        Bytes line(static_cast<std::size_t>(f.width));
        for (int y : rows) {
            for (int x = 0; x < f.width; ++x) line[x] = f.index(x, y);
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    // Closing comes first in the expression so that it runs, and frees the encoder, even after an
    // earlier failure.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    if (!ok) throw std::runtime_error("giflib encoder");
    return out;
}

// A played-out animation in the form both sides of a comparison share: frames[i] stays up until
// ends[i], counted from the start. A loop count of 0 means forever, as in WebP.
struct Composed {
    std::vector<Bytes> frames;  // RGBA canvases
    std::vector<int> ends;      // end time of each frame, ms
    int loop_count = 0;
    int width = 0, height = 0;
};

// What a browser shows for `g`, worked out from the description alone.
Composed reference(const Gif& g) {
    Composed c;
    c.width = g.width;
    c.height = g.height;
    // GIF counts repetitions after the first showing, WebP counts showings: no extension gives 1,
    // 0 stays 0 for endless, and 3 becomes 4.
    c.loop_count = g.loops < 0 ? 1 : g.loops == 0 ? 0 : g.loops + 1;
    Bytes canvas(std::size_t(g.width) * g.height * 4, 0);
    int time = 0;
    for (const auto& f : g.frames) {
        // Taken before drawing, for a frame that DISPOSE_PREVIOUS will undo.
        const Bytes before = canvas;
        const auto& palette = f.palette.empty() ? g.palette : f.palette;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int cx = f.left + x, cy = f.top + y;
                const int i = f.index(x, y);
                // Pixels past the screen are dropped, and transparent ones leave the canvas as it
                // was. Without transparency the value is -1, which no index equals.
                if (cx >= g.width || cy >= g.height || i == f.transparent) continue;
                std::uint8_t* p = &canvas[(std::size_t(cy) * g.width + cx) * 4];
                // Black for an index past the palette, matching the padding in colour_map.
                const Rgb rgb = i < int(palette.size()) ? palette[i] : Rgb{0, 0, 0};
                p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
            }
        }
        // Recorded before disposal, whose effect is first seen in the next frame.
        c.frames.push_back(canvas);
        // Browsers stretch delays of 0 and 1 hundredths to 100 ms; 2 is kept as 20 ms. Frames with
        // delays 0, 1 and 2 thus end at 100, 200 and 220.
        time += f.delay <= 1 ? 100 : f.delay * 10;
        c.ends.push_back(time);
        if (f.disposal == DISPOSE_PREVIOUS) canvas = before;
        // Background disposal clears the frame's own rectangle to transparent, clipped to the
        // screen: a frame at 5, 6 wide, on a screen of 8 clears columns 5 to 7.
        if (f.disposal == DISPOSE_BACKGROUND) {
            for (int y = f.top; y < std::min(f.top + f.height, g.height); ++y) {
                for (int x = f.left; x < std::min(f.left + f.width, g.width); ++x) {
                    std::fill_n(&canvas[(std::size_t(y) * g.width + x) * 4], 4, 0);
                }
            }
        }
    }
    return c;
}

// The output's frames as libwebp's animation decoder composes them.
Composed read_back(const Bytes& webp) {
    // The decoder refers to these bytes without copying them, so webp must stay alive until it is
    // deleted.
    const WebPData data{webp.data(), webp.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // Plain RGBA, not premultiplied, so that half-transparent pixels compare by their stored
    // colours.
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) throw std::runtime_error("not an animated WebP");
    WebPAnimInfo info{};
    WebPAnimDecoderGetInfo(decoder, &info);
    Composed c;
    c.width = int(info.canvas_width);
    c.height = int(info.canvas_height);
    c.loop_count = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* rgba = nullptr;
        int end = 0;
        // A failed decode ends the list early; the shorter frame count is what the caller then
        // sees.
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) break;
        // The canvas belongs to the decoder and is overwritten by the next call, hence the copy;
        // end is the frame's end time, not its duration.
        c.frames.emplace_back(rgba, rgba + std::size_t(c.width) * c.height * 4);
        c.ends.push_back(end);
    }
    WebPAnimDecoderDelete(decoder);
    return c;
}

// Pixels equal, the colour of fully transparent ones left out.
bool same_pixels(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        if (a[i + 3] != b[i + 3]) return false;
        if (a[i + 3] != 0 && !std::equal(&a[i], &a[i + 3], &b[i])) return false;
    }
    return true;
}

void expect_same(const Composed& got, const Composed& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.loop_count, want.loop_count);
    EXPECT_EQ(got.ends, want.ends);
    // ASSERT leaves only this function, so a calling test continues after it; here it keeps the
    // loop from indexing past the shorter list.
    ASSERT_EQ(got.frames.size(), want.frames.size());
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        EXPECT_TRUE(same_pixels(got.frames[i], want.frames[i])) << "frame " << i;
    }
}

// Compresses with the animation kept. Lossless is the default because the exact pixel comparisons
// need it; the lossy test passes false.
Result<CompressResult> keep(const Bytes& file, bool lossless = true, std::uint32_t max_side = 0) {
    CompressSettings options;
    options.lossless = lossless;
    options.max_side = max_side;
    options.animation = true;
    return compress_image(file, options);
}

// The cases refer to these by position: 0 red, 1 green, 2 blue, 3 yellow, 4 black, 5 white, the
// last also serving as the transparent index.
const std::vector<Rgb> kPalette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};

Frame fill(int left, int top, int width, int height, std::uint8_t index) {
    return Frame{.left = left, .top = top, .width = width, .height = height, .indices = {index}};
}

Frame with(Frame f, int delay, int disposal = DISPOSAL_UNSPECIFIED) {
    f.delay = delay;
    f.disposal = disposal;
    return f;
}

// A repeatable sequence of indices below the colour count. With 6 colours and seed 0 it steps by
// one: 0, 1, 2, 3, 4, 5, 0. With 4 colours and seed 1 it runs 1, 0, 3, 2.
Bytes pattern(int width, int height, int colours, int seed) {
    Bytes out(std::size_t(width) * height);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed) % colours);
    return out;
}

struct GifCase {
    // Becomes the suffix of the test's name, so letters, digits and underscores only.
    std::string name;
    Gif gif;
};

std::vector<GifCase> gif_cases() {
    std::vector<GifCase> cases;
    // Frames pile up on the canvas; delays 10, 20 and 5 must end at 100, 300 and 350 ms.
    cases.push_back({"disposal_none_loop_absent",
                     {8,
                      8,
                      kPalette,
                      -1,
                      {with(fill(0, 0, 8, 8, 0), 10), with(fill(2, 2, 3, 3, 1), 20), with(fill(4, 4, 4, 4, 2), 5)}}});
    // Each of the first two frames is erased before the next is drawn, so the third canvas holds
    // only the two blue rows at the bottom.
    cases.push_back({"disposal_background_loop_forever",
                     {8,
                      8,
                      kPalette,
                      0,
                      {with(fill(0, 0, 8, 4, 0), 10, DISPOSE_BACKGROUND),
                       with(fill(2, 2, 4, 4, 1), 10, DISPOSE_BACKGROUND), with(fill(0, 6, 8, 2, 2), 10)}}});
    // Both small squares are undone, so the last canvas is yellow with a 2 × 2 black corner. Three
    // repetitions must read back as a loop count of 4.
    cases.push_back({"disposal_previous_loop_three",
                     {8,
                      8,
                      kPalette,
                      3,
                      {with(fill(0, 0, 8, 8, 3), 10), with(fill(1, 1, 3, 3, 2), 10, DISPOSE_PREVIOUS),
                       with(fill(4, 4, 3, 3, 1), 10, DISPOSE_PREVIOUS), with(fill(0, 0, 2, 2, 4), 10)}}});
    {
        // Index 5 is transparent: the first frame leaves holes, the second
        // shows the first through its own.
        Frame a{.width = 8, .height = 8, .indices = pattern(8, 8, 6, 0), .transparent = 5};
        Frame b{.left = 1, .top = 1, .width = 6, .height = 6, .indices = pattern(6, 6, 6, 3), .transparent = 5};
        cases.push_back({"transparent_frames", {8, 8, kPalette, 0, {a, b, with(fill(0, 0, 4, 4, 5), 10)}}});
        cases.back().gif.frames[2].transparent = 5;
        cases.back().gif.frames[2].indices = pattern(4, 4, 6, 1);
    }
    {
        Frame a = fill(0, 0, 8, 8, 0);
        a.palette = {{10, 20, 30}, {40, 50, 60}};
        Frame b{.left = 0, .top = 0, .width = 8, .height = 8, .indices = pattern(8, 8, 4, 1)};
        b.palette = {{200, 100, 0}, {0, 100, 200}, {1, 2, 3}, {250, 250, 250}};
        // The last frame returns to the global table: its index 3 must be yellow, not the
        // near-white of the table before it.
        cases.push_back({"local_palettes", {8, 8, kPalette, 0, {a, b, fill(3, 3, 2, 2, 3)}}});
    }
    {
        Frame a{.width = 9, .height = 13, .indices = pattern(9, 13, 6, 2), .interlaced = true};
        Frame b{.left = 2, .top = 1, .width = 5, .height = 11, .indices = pattern(5, 11, 6, 4), .interlaced = true};
        cases.push_back({"interlaced_frames", {9, 13, kPalette, 0, {a, b}}});
    }
    cases.push_back({"zero_and_one_hundredth_delays",
                     {8,
                      8,
                      kPalette,
                      0,
                      {with(fill(0, 0, 8, 8, 0), 0), with(fill(0, 0, 4, 4, 1), 1), with(fill(4, 4, 4, 4, 2), 2)}}});
    // The second frame spans columns and rows 5 to 10 of an 8 × 8 screen; the canvas must not
    // grow, and the disposal must clear only what was visible.
    cases.push_back({"frame_past_the_screen_edge",
                     {8,
                      8,
                      kPalette,
                      0,
                      {fill(0, 0, 8, 8, 0), with(fill(5, 5, 6, 6, 1), 10, DISPOSE_BACKGROUND), fill(0, 0, 2, 2, 2)}}});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case.
void PrintTo(const GifCase& c, std::ostream* os) {
    *os << c.name;
}

class GifAnimation : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifAnimation, ComposesEveryFrameAsABrowserShowsIt) {
    const Gif& gif = GetParam().gif;
    auto result = keep(write_gif(gif));
    ASSERT_TRUE(result) << result.error();
    const Composed want = reference(gif);
    EXPECT_TRUE(result->animated_source);
    EXPECT_EQ(result->frames, want.frames.size());
    EXPECT_EQ(result->width, std::uint32_t(gif.width));
    EXPECT_EQ(result->optimized_size, result->bytes.size());
    expect_same(read_back(result->bytes), want);
}

TEST_P(GifAnimation, LossyKeepsFramesTimingAndLoops) {
    const Gif& gif = GetParam().gif;
    auto result = keep(write_gif(gif), false);
    ASSERT_TRUE(result) << result.error();
    const Composed want = reference(gif);
    const Composed got = read_back(result->bytes);
    EXPECT_EQ(got.ends, want.ends);
    EXPECT_EQ(got.loop_count, want.loop_count);
    ASSERT_EQ(got.frames.size(), want.frames.size());
    // Lossy colours are close, and alpha survives.
    for (std::size_t i = 0; i < got.frames.size(); ++i) {
        for (std::size_t p = 0; p < got.frames[i].size(); p += 4) {
            // The composed GIF alpha is 0 or 255, so a threshold at 127 tolerates small encoding
            // loss yet catches a flipped pixel. ASSERT stops at the first one rather than
            // reporting hundreds.
            ASSERT_EQ(got.frames[i][p + 3] > 127, want.frames[i][p + 3] > 127) << "frame " << i << " pixel " << p / 4;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GifAnimation, ::testing::ValuesIn(gif_cases()),
                         [](const ::testing::TestParamInfo<GifCase>& info) { return info.param.name; });

// An animated WebP whose frames are sub-rectangles blended onto and disposed
// from the canvas, assembled chunk by chunk.
Bytes blended_webp() {
    WebPMux* mux = WebPMuxNew();
    WebPMuxAnimParams params{0xFF000000u, 3};
    bool ok = WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
    ok = ok && WebPMuxSetCanvasSize(mux, 12, 10) == WEBP_MUX_OK;
    struct Piece {
        int x, y, w, h, duration;
        WebPMuxAnimDispose dispose;
        WebPMuxAnimBlend blend;
        std::uint8_t alpha;
    };
    // WebP stores frame offsets halved, so they are even here. Durations 80, 120, 40 and 200 add
    // up to the end times 80, 200, 240 and 440. The pieces mix both blend and both dispose methods
    // with partial alpha.
    const Piece pieces[] = {{0, 0, 12, 10, 80, WEBP_MUX_DISPOSE_NONE, WEBP_MUX_NO_BLEND, 255},
                            {2, 2, 6, 6, 120, WEBP_MUX_DISPOSE_BACKGROUND, WEBP_MUX_BLEND, 128},
                            {4, 0, 8, 4, 40, WEBP_MUX_DISPOSE_NONE, WEBP_MUX_BLEND, 60},
                            {0, 4, 6, 6, 200, WEBP_MUX_DISPOSE_NONE, WEBP_MUX_NO_BLEND, 200}};
    std::vector<Bytes> stills;
    int n = 0;
    for (const auto& p : pieces) {
        Bytes rgba(std::size_t(p.w) * p.h * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = std::uint8_t(40 * n + i), rgba[i + 1] = std::uint8_t(90 + 13 * n),
            rgba[i + 2] = std::uint8_t(i * 3);
            rgba[i + 3] = p.alpha;
        }
        stills.push_back(testing::webp_lossless_rgba(rgba, p.w, p.h));
        WebPMuxFrameInfo frame{};
        frame.bitstream = {stills.back().data(), stills.back().size()};
        frame.x_offset = p.x;
        frame.y_offset = p.y;
        frame.duration = p.duration;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = p.dispose;
        frame.blend_method = p.blend;
        // The final 1 makes the mux copy the bitstream, so it does not depend on stills keeping
        // it.
        ok = ok && WebPMuxPushFrame(mux, &frame, 1) == WEBP_MUX_OK;
        ++n;
    }
    WebPData out;
    WebPDataInit(&out);
    ok = ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) throw std::runtime_error("WebPMux");
    // libwebp allocated the assembled bytes; they are copied out before WebPDataClear frees them.
    Bytes file(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    return file;
}

TEST(WebPAnimation, KeepsTheDecodersFramesDurationsAndLoopCount) {
    const Bytes source = blended_webp();
    auto result = keep(source);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->animated_source);
    EXPECT_EQ(result->frames, 4u);
    // The source itself, played by libwebp, supplies the expected frames, since reference() works
    // only from a GIF description.
    const Composed want = read_back(source);
    EXPECT_EQ(want.loop_count, 3);
    EXPECT_EQ(want.ends, (std::vector<int>{80, 200, 240, 440}));
    expect_same(read_back(result->bytes), want);
}

// Long animations are encoded in runs whose files are joined; runs of a few
// hundred bytes make every few frames a run here, including runs whose frames
// all came out the same (which the encoder writes as a still).
TEST(AnimationRuns, JoinedRunsShowTheSameFramesAndTimes) {
    Gif gif{8, 8, kPalette, 2, {}};
    for (int i = 0; i < 40; ++i) {
        // Rectangles stay within the 8 × 8 screen (at most 4 + 3 across and 2 + 4 down), and
        // delays start at 3, above the values that browsers stretch. Delays grow with i, so frames
        // swapped between runs would shift the end times.
        Frame f{.left = i % 5, .top = i % 3, .width = 3, .height = 4, .indices = pattern(3, 4, 6, i), .delay = 3 + i};
        f.disposal = i % 7 == 0 ? DISPOSE_BACKGROUND : i % 5 == 0 ? DISPOSE_PREVIOUS : DISPOSAL_UNSPECIFIED;
        gif.frames.push_back(f);
        if (i % 9 == 0) gif.frames.push_back(with(fill(0, 0, 1, 1, 5), 10));  // shown through nothing new
    }
    const Bytes file = write_gif(gif);
    const Composed want = reference(gif);
    // One 8 × 8 RGBA canvas is 256 bytes: 1 and 60 are less than a canvas, 400 lies between one
    // and two.
    for (const std::size_t run_bytes : {std::size_t(1), std::size_t(60), std::size_t(400)}) {
        CompressSettings options;
        options.lossless = true;
        options.animation = true;
        auto result = detail::compress_animation_in_runs(file, options, run_bytes);
        ASSERT_TRUE(result) << result.error();
        const Composed got = read_back(result->bytes);
        EXPECT_EQ(got.loop_count, want.loop_count);
        EXPECT_EQ(got.ends.back(), want.ends.back());
        // Frames that repeat the one before may merge; every frame shown
        // must still be the reference's at its time.
        for (std::size_t i = 0, j = 0; i < got.frames.size(); ++i) {
            while (j < want.ends.size() && want.ends[j] < got.ends[i]) ++j;
            // Here j is the first reference frame that ends no earlier than this one, so a merged
            // frame is compared with the last one it covers. With reference ends 30, 130 and 170,
            // a frame ending at 130 gives j = 1. End times only rise, so j need not move back.
            ASSERT_LT(j, want.frames.size());
            EXPECT_TRUE(same_pixels(got.frames[i], want.frames[j])) << "runs of " << run_bytes << ", frame " << i;
        }
        EXPECT_EQ(result->frames, got.frames.size());
    }
}

TEST(AnimationSwitch, StillInputsGiveTheSameBytesEitherWay) {
    const Bytes rgba = pattern(16, 16 * 4, 251, 0);
    const std::vector<std::pair<std::string, Bytes>> stills = {
        {"png",
         testing::png_file({.width = 4, .height = 4, .color_type = 6, .samples = {rgba.begin(), rgba.begin() + 64}})},
        {"jpeg", testing::jpeg_file(Bytes(rgba.begin(), rgba.begin() + 16 * 16 * 3), 16, 16, testing::JpegKind::rgb)},
        {"one_frame_gif", write_gif({8, 8, kPalette, 0, {fill(0, 0, 8, 8, 2)}})},
        {"still_webp", testing::webp_lossless_rgba(Bytes(rgba.begin(), rgba.begin() + 16 * 16 * 4), 16, 16)},
        {"one_frame_animated_webp", testing::webp_animation({Bytes(rgba.begin(), rgba.begin() + 64 * 4)}, 8, 8)},
    };
    for (const auto& [name, file] : stills) {
        for (const bool lossless : {false, true}) {
            CompressSettings off;
            off.lossless = lossless;
            // Copied from off, so the animation switch is the only difference between the two
            // runs.
            CompressSettings on = off;
            on.animation = true;
            auto a = compress_image(file, off);
            auto b = compress_image(file, on);
            ASSERT_TRUE(a && b) << name;
            EXPECT_EQ(a->bytes, b->bytes) << name;
            EXPECT_EQ(b->frames, 1u) << name;
            // Holds for the one-frame animated WebP too: a container with a single frame counts as
            // a still.
            EXPECT_FALSE(b->animated_source) << name;
        }
    }
}

TEST(AnimationSwitch, OffGivesTheFirstFrameAndSaysTheSourceWasAnimated) {
    for (const Bytes& file : {write_gif(gif_cases()[0].gif), blended_webp()}) {
        auto result = compress_image(file, CompressSettings::from({.lossless = true}));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->frames, 1u);
        EXPECT_TRUE(result->animated_source);
        // Read from the output's own header, independent of what the result's fields claim.
        WebPBitstreamFeatures features;
        ASSERT_EQ(WebPGetFeatures(result->bytes.data(), result->bytes.size(), &features), VP8_STATUS_OK);
        EXPECT_FALSE(features.has_animation);
    }
}

TEST(AnimationCut, GivesTheWholeFramesBeforeTheCut) {
    Gif gif = gif_cases()[0].gif;
    gif.frames.push_back(Frame{.width = 8, .height = 8, .indices = pattern(8, 8, 6, 5)});
    const Bytes whole = write_gif(gif);
    // Cut within the last frame's data: the three before it remain.
    const Bytes cut(whole.begin(), whole.end() - 12);
    auto result = keep(cut);
    ASSERT_TRUE(result) << result.error();
    gif.frames.pop_back();
    expect_same(read_back(result->bytes), reference(gif));
    EXPECT_EQ(result->frames, 3u);
}

TEST(AnimationCut, AWebPCutInItsLastFrameGivesTheFramesBeforeIt) {
    const Bytes whole = blended_webp();
    const Bytes cut(whole.begin(), whole.end() - 20);
    auto result = keep(cut);
    ASSERT_TRUE(result) << result.error();
    // The whole file supplies the expected frames; dropping the last leaves end times 80, 200 and
    // 240.
    Composed want = read_back(whole);
    want.frames.pop_back();
    want.ends.pop_back();
    expect_same(read_back(result->bytes), want);
}

TEST(AnimationCut, WithoutAWholeFrameFailsAsAStillDoes) {
    const Bytes whole = write_gif(
        {8, 8, kPalette, 0, {Frame{.width = 8, .height = 8, .indices = pattern(8, 8, 6, 1)}, fill(0, 0, 2, 2, 1)}});
    // The header and screen descriptor take 13 bytes and the table of eight colours 24, 37 in all,
    // so the 40 bytes kept end inside the loop extension, before a first frame.
    const Bytes cut(whole.begin(), whole.begin() + 40);
    auto still = compress_image(cut, CompressSettings{});
    auto kept = keep(cut);
    ASSERT_FALSE(still);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), still.error());
}

TEST(AnimationLimits, WorkBeyondTheCapIsRefusedBeforeDecoding) {
    // 34 one-pixel frames on an 8000 × 8000 screen: 2.18 × 10^9 pixels of work.
    Gif gif{8000, 8000, kPalette, 0, {}};
    for (int i = 0; i < 34; ++i) gif.frames.push_back(fill(i, 0, 1, 1, std::uint8_t(i % 2)));
    auto result = keep(write_gif(gif));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "animation too large: 34 frames of 8000x8000");
    // Frames far larger than a small screen are decoded whole, and count so:
    // one 65535 × 65535 frame after the first, whose data is never reached.
    Bytes wide = write_gif({4, 4, kPalette, 0, {fill(0, 0, 4, 4, 0)}});
    wide.pop_back();  // the trailer
    const Bytes huge_frame = {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 1, 0x44, 0, 0x3B};
    wide.insert(wide.end(), huge_frame.begin(), huge_frame.end());
    auto wide_result = keep(wide);
    ASSERT_FALSE(wide_result);
    // The refusal names the 4 × 4 screen, not the large frame. Canvases alone would be 2 × 16 = 32
    // pixels, so the limit is reached only by counting the frame's own 65535 × 65535.
    EXPECT_EQ(wide_result.error(), "animation too large: 2 frames of 4x4");
}

TEST(AnimationLimits, TheSideLimitAppliesToTheCanvasAfterTheLongestSide) {
    Gif gif{8001, 4, kPalette, 0, {fill(0, 0, 8001, 4, 0), fill(0, 0, 4, 4, 1)}};
    const Bytes file = write_gif(gif);
    auto refused = keep(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "image too large: 8001x4");
    // Scaled by 4000 / 8001, the height 4 becomes 1.9998, rounded to 2. The canvas now fits, so
    // the limit is applied after scaling, not to the source.
    auto fitted = keep(file, true, 4000);
    ASSERT_TRUE(fitted) << fitted.error();
    EXPECT_EQ(fitted->width, 4000u);
    EXPECT_EQ(fitted->height, 2u);
    const Composed got = read_back(fitted->bytes);
    EXPECT_EQ(got.width, 4000);
    EXPECT_EQ(got.frames.size(), 2u);
}

TEST(AnimationLimits, EveryFrameIsScaledTheSameWay) {
    // Without disposal the green half stays on the canvas when the third frame adds the blue half.
    Gif gif{40, 20, kPalette, 0, {fill(0, 0, 40, 20, 0), fill(0, 0, 20, 20, 1), fill(20, 0, 20, 20, 2)}};
    auto result = keep(write_gif(gif), true, 10);
    ASSERT_TRUE(result) << result.error();
    const Composed got = read_back(result->bytes);
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.width, 10);
    EXPECT_EQ(got.height, 5);
    // The last frame: left half green, right half blue, at a quarter the size.
    const Bytes& last = got.frames[2];
    EXPECT_EQ((std::array<int, 3>{last[0], last[1], last[2]}), (std::array<int, 3>{0, 255, 0}));
    // Byte offset of pixel 9, the last in the top row. Both samples lie at the outer edges, far
    // from the colour boundary at x = 5, where scaling may blend.
    const std::size_t right = 9 * 4;
    EXPECT_EQ((std::array<int, 3>{last[right], last[right + 1], last[right + 2]}), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
}  // namespace orlinex::image

namespace orlinex::image {
namespace {

TEST(AnimationEstimate, ChargesTheCanvasesOnlyWhenTheAnimationIsKept) {
    Gif gif{400, 300, kPalette, 0, {fill(0, 0, 400, 300, 0), fill(0, 0, 10, 10, 1)}};
    const Bytes animated = write_gif(gif);
    // In pixels; the bound below of 40 bytes for each, 4,800,000 here, equals ten RGBA canvases.
    const std::uint64_t pixels = 400 * 300;
    EXPECT_EQ(compression_estimate(animated, false, false), compression_estimate(animated, false));
    // The source's screen and saved rectangle, the frame copies, the
    // encoder's canvases and one encode's working set.
    EXPECT_GE(compression_estimate(animated, false, true), pixels * 40);
    EXPECT_GT(compression_estimate(animated, true, true), compression_estimate(animated, false, true));
    // With one frame left it is a still, and asking to keep the animation must cost nothing extra.
    gif.frames.pop_back();
    const Bytes still = write_gif(gif);
    EXPECT_EQ(compression_estimate(still, false, true), compression_estimate(still, false));
}

}  // namespace
}  // namespace orlinex::image
