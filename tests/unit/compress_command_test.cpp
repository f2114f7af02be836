/*
 * Feeds `compress_image` calls through the two steps a caller takes: CompressArgs::decode turns
 * the JSON and any attached bytes into settings or a refusal, and compress_image turns accepted
 * arguments into a reply whose text is examined. Calls whose `data` is the single byte 1 can never
 * decode as an image, so reaching the decoder's failure shows that the arguments passed. Later
 * tests use real images from three seed folders, named by the ORLINEX_ macros, and look for
 * particular members in the reply.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "commands/arguments.h"
#include "commands/commands.h"

using namespace orlinex;

namespace {

// The command's reply text for the arguments: a refusal, or (the arguments
// having been accepted) the decoder's failure for the one-byte "image".
std::string reply_for(const std::string& args) {
    // The attachment list is empty, so the image bytes have to come from the `data` array inside
    // the JSON.
    auto decoded = commands::CompressArgs::decode(bridge::Call{"compress_image", args, {}});
    if (!decoded) return decoded.error();
    // The arguments are moved out here; `decoded` still tests true afterwards but must not be read
    // again.
    auto reply = commands::compress_image(std::move(*decoded));
    // EXPECT and not ASSERT, because a fatal gtest assertion returns void and cannot be used in a
    // function that returns a string.
    EXPECT_FALSE(reply.ok);
    return reply.text;
}

// Stands for "arguments accepted" in the tables below. It is compared whole, so a change in the
// decoder's wording fails every accepted row and none of the refused ones.
const char* const kAccepted = "decode failed: The image format could not be determined";

// Builds the full refusal from its reason, so that the rows show only the part that differs. The
// prefix names both the argument and the command.
std::string refused(const char* why) {
    return std::string("invalid args `max_side` for command `compress_image`: ") + why;
}

// Absent, null and 0 are all accepted, and so is any whole number from 0 up, however it is
// written: 1e3 is as good as 1000. The value is checked after it has become a 32-bit float, which
// is why -1e300, outside that type's range, is reported as `-inf`, while 1280.5 is held exactly
// and shown as given.
TEST(CompressCommand, MaxSideIsAWholeNumberOrAbsent) {
    struct Case {
        const char* args;
        // Owns its text, because refused() returns a temporary that a plain pointer would outlive.
        std::string expected;
    };
    const Case cases[] = {
        {R"({"data":[1]})", kAccepted},
        {R"({"data":[1],"max_side":null})", kAccepted},
        {R"({"data":[1],"max_side":0})", kAccepted},
        {R"({"data":[1],"max_side":2560})", kAccepted},
        {R"({"data":[1],"max_side":1e3})", kAccepted},
        {R"({"data":[1],"max_side":1e300})", kAccepted},  // beyond any image: no limit in effect
        {R"({"data":[1],"max_side":"2560"})", refused("invalid type: string \"2560\", expected a 32-bit float")},
        {R"({"data":[1],"max_side":true})", refused("invalid type: boolean `true`, expected a 32-bit float")},
        {R"({"data":[1],"max_side":[2560]})", refused("invalid type: sequence, expected a 32-bit float")},
        {R"({"data":[1],"max_side":-1})", refused("invalid value: `-1`, expected a whole number of pixels, 0 or more")},
        {R"({"data":[1],"max_side":1280.5})",
         refused("invalid value: `1280.5`, expected a whole number of pixels, 0 or more")},
        {R"({"data":[1],"max_side":-1e300})",
         refused("invalid value: `-inf`, expected a whole number of pixels, 0 or more")},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_for(c.args), c.expected) << c.args;
}

// The settings a call's arguments decode into: every default, clamp and the
// lossless override settled here, once; or the refusal of a value of the
// wrong kind, in the bridge's own words.
TEST(CompressSettings, DecodedFromTheCall) {
    using image::CompressSettings;
    // The member initialisers are the expected defaults, so a row that gives only `args` expects
    // quality 82, lossy, and no side limit.
    struct Case {
        const char* args;
        float quality = 82.0f;
        bool lossless = false;
        std::uint32_t max_side = 0;
        // What encoder_quality() must return. It equals the quality in lossy rows and is 75 in
        // lossless ones, whether the quality is 1, 82 or 100.
        float encoder_quality = 82.0f;
        // Null means the call must be accepted. Otherwise this is the whole refusal, and the
        // numbers in the same row are not looked at.
        const char* refusal = nullptr;
    };
    // Out-of-range qualities are clamped to 1..100 and not refused: 0, 0.5 and -5 give 1, and 150
    // gives 100. Even 1e300, too large for a float, ends at 100. Only a value of the wrong JSON
    // type is refused for quality, whereas a negative max_side is refused for its value.
    const Case cases[] = {
        {R"({"data":[1]})"},
        {R"({"data":[1],"quality":null,"lossless":null,"max_side":null})"},
        {R"({"data":[1],"quality":50})", 50.0f, false, 0, 50.0f},
        {R"({"data":[1],"quality":82.5})", 82.5f, false, 0, 82.5f},
        {R"({"data":[1],"quality":1})", 1.0f, false, 0, 1.0f},
        {R"({"data":[1],"quality":0})", 1.0f, false, 0, 1.0f},
        {R"({"data":[1],"quality":0.5})", 1.0f, false, 0, 1.0f},
        {R"({"data":[1],"quality":-5})", 1.0f, false, 0, 1.0f},
        {R"({"data":[1],"quality":100})", 100.0f, false, 0, 100.0f},
        {R"({"data":[1],"quality":150})", 100.0f, false, 0, 100.0f},
        {R"({"data":[1],"quality":1e300})", 100.0f, false, 0, 100.0f},
        {R"({"data":[1],"quality":-1e300})", 1.0f, false, 0, 1.0f},
        {R"({"data":[1],"lossless":false,"quality":30})", 30.0f, false, 0, 30.0f},
        // Lossless: the quality is kept, libwebp is given the effort.
        {R"({"data":[1],"lossless":true})", 82.0f, true, 0, 75.0f},
        {R"({"data":[1],"lossless":true,"quality":1})", 1.0f, true, 0, 75.0f},
        {R"({"data":[1],"lossless":true,"quality":100})", 100.0f, true, 0, 75.0f},
        {R"({"data":[1],"max_side":2560,"quality":70})", 70.0f, false, 2560, 70.0f},
        {R"({"data":[1],"quality":"80"})", 0, false, 0, 0,
         "invalid args `quality` for command `compress_image`: invalid type: string \"80\", expected a 32-bit float"},
        {R"({"data":[1],"quality":true})", 0, false, 0, 0,
         "invalid args `quality` for command `compress_image`: invalid type: boolean `true`, expected a 32-bit float"},
        {R"({"data":[1],"lossless":"yes"})", 0, false, 0, 0,
         "invalid args `lossless` for command `compress_image`: invalid type: string \"yes\", expected a boolean"},
        {R"({"data":[1],"lossless":1})", 0, false, 0, 0,
         "invalid args `lossless` for command `compress_image`: invalid type: integer `1`, expected a boolean"},
        {R"({"data":[1],"max_side":-1})", 0, false, 0, 0,
         "invalid args `max_side` for command `compress_image`: invalid value: `-1`, expected a whole number of "
         "pixels, 0 or more"},
    };
    for (const auto& c : cases) {
        auto decoded = commands::CompressArgs::decode(bridge::Call{"compress_image", c.args, {}});
        if (c.refusal != nullptr) {
            // The placeholder makes a wrongly accepted call fail as a readable mismatch, and keeps
            // error() from being asked of a successful result.
            EXPECT_EQ(decoded ? std::string("<accepted>") : decoded.error(), c.refusal) << c.args;
            continue;
        }
        // Fatal, since the lines below dereference `decoded`. gtest evaluates the streamed message
        // only when the assertion fails, so error() is not called on success.
        ASSERT_TRUE(decoded) << c.args << ": " << decoded.error();
        // Refers into `decoded`, which lives until the end of this loop pass.
        const CompressSettings& s = decoded->settings;
        EXPECT_EQ(s.quality, c.quality) << c.args;
        EXPECT_EQ(s.lossless, c.lossless) << c.args;
        EXPECT_EQ(s.max_side, c.max_side) << c.args;
        EXPECT_EQ(s.encoder_quality(), c.encoder_quality) << c.args;
        EXPECT_FALSE(s.spare_processors) << c.args << ": the lane decides it when the call runs";
        // The same choices given without a call settle the same way.
        EXPECT_EQ(CompressSettings::from({.quality = c.quality, .lossless = c.lossless, .max_side = c.max_side}), s)
            << c.args;
    }
}

// A caller other than the page (the command line) may hand over what no JSON
// number is: NaN counts as below the range, infinities clamp to the ends.
TEST(CompressSettings, QualitiesNoJsonNumberIs) {
    using image::CompressSettings;
    constexpr float inf = std::numeric_limits<float>::infinity();
    // NaN compares false with everything, so a clamp made of two plain comparisons would hand it
    // back unchanged. The expected 1 requires it to be caught explicitly.
    EXPECT_EQ(CompressSettings::from({.quality = std::nanf("")}).quality, 1.0f);
    EXPECT_EQ(CompressSettings::from({.quality = inf}).quality, 100.0f);
    EXPECT_EQ(CompressSettings::from({.quality = -inf}).quality, 1.0f);
    // No choices at all must give the same as a default-constructed value, which keeps the
    // defaults in from() and those of the type in step.
    EXPECT_EQ(CompressSettings::from({}), CompressSettings{});
}

// The limit is 2147483647, that is 2^31 - 1: it is accepted and the next number is refused. A
// 32-bit float cannot tell the two apart, as both round to 2147483648, so the range has to be
// judged before any such rounding. The refusal also repeats the number as the caller wrote it,
// `1e400` and not `inf`, unlike the max_side refusals above.
TEST(CompressCommand, TargetSizeIsAWholeNumberOfBytesOrAbsent) {
    auto refused_target = [](const char* why) {
        return std::string("invalid args `target_size` for command `compress_image`: ") + why;
    };
    // The joined text is a temporary that lasts until the end of the full expression, long enough
    // for refused_target to copy it into its result.
    auto out_of_range = [&](const char* shown) {
        return refused_target(
            (std::string("invalid value: `") + shown + "`, expected a whole number of bytes from 0 to 2147483647")
                .c_str());
    };
    struct Case {
        const char* args;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"data":[1]})", kAccepted},
        {R"({"data":[1],"target_size":null})", kAccepted},
        {R"({"data":[1],"target_size":0})", kAccepted},
        {R"({"data":[1],"target_size":204800})", kAccepted},
        {R"({"data":[1],"target_size":2e5})", kAccepted},
        {R"({"data":[1],"target_size":2147483647})", kAccepted},
        {R"({"data":[1],"target_size":2147483648})", out_of_range("2147483648")},
        {R"({"data":[1],"target_size":1e300})", out_of_range("1e300")},
        {R"({"data":[1],"target_size":1e400})", out_of_range("1e400")},
        {R"({"data":[1],"target_size":-1})", out_of_range("-1")},
        {R"({"data":[1],"target_size":204800.5})", out_of_range("204800.5")},
        {R"({"data":[1],"target_size":"204800"})",
         refused_target("invalid type: string \"204800\", expected a 32-bit float")},
        {R"({"data":[1],"target_size":true})", refused_target("invalid type: boolean `true`, expected a 32-bit float")},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_for(c.args), c.expected) << c.args;
}

// A real (tiny) JPEG through the command: with a size target the reply
// carries the quality the search chose (without one, and in lossless mode,
// there is nothing to say), and an unreachable target fails with its text.
std::string seed_file_json(const char* name) {
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(std::string(ORLINEX_IMAGE_SEEDS_DIR) + "/" + name, std::ios::binary);
    std::string json = "[";
    // The cast matters where char is signed: the byte 0xFF would otherwise print as -1, which is
    // no byte value.
    for (char c; in.get(c);) json += std::to_string(static_cast<unsigned char>(c)) + ",";
    // Replaces the trailing comma, so the file must hold at least one byte. For FF D8 the text
    // goes from `[255,216,` to `[255,216]`.
    json.back() = ']';
    return json;
}

// For calls whose arguments must decode; the command itself may still fail. A refusal is recorded
// as a test failure and also returned as a failed reply, so the caller has something to inspect
// either way.
bridge::Reply reply_with(const std::string& args) {
    auto decoded = commands::CompressArgs::decode(bridge::Call{"compress_image", args, {}});
    EXPECT_TRUE(decoded) << decoded.error();
    return decoded ? commands::compress_image(std::move(*decoded)) : bridge::Reply::failure(decoded.error());
}

TEST(CompressCommand, ReplyCarriesTheQualityUsed) {
    const std::string data = seed_file_json("q_rgb.jpg");
    struct Case {
        std::string args;
        const char* expected;  // the reply's end, or a failure's start
    };
    // With room to spare the reply names the quality asked for: 82 by default, 50 when given.
    // Dropping the target or asking for lossless removes the member, even when lossless comes with
    // a target. A target of 1 byte cannot be met, so that call fails.
    const Case cases[] = {
        {"{\"data\":" + data + ",\"target_size\":100000}", ",\"quality\":82}"},
        {"{\"data\":" + data + ",\"quality\":50,\"target_size\":100000}", ",\"quality\":50}"},
        {"{\"data\":" + data + ",\"quality\":67.5}", ",\"optimized_size\":"},
        {"{\"data\":" + data + ",\"lossless\":true}", ",\"optimized_size\":"},
        {"{\"data\":" + data + ",\"lossless\":true,\"target_size\":100000}", ",\"optimized_size\":"},
        {"{\"data\":" + data + ",\"target_size\":1}", "target size unreachable: 1 bytes wanted, "},
    };
    for (const auto& c : cases) {
        const auto reply = reply_with(c.args);
        const std::string text = reply.text;
        // The expected text itself selects the check. rfind with position 0 can match only at the
        // start, which makes it a "starts with" test.
        if (std::string(c.expected).rfind("target size", 0) == 0) {
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
        } else if (std::string(c.expected).rfind(",\"optimized_size", 0) == 0) {
            EXPECT_TRUE(reply.ok) << text;
            // Here the row's text only picks the branch; what is checked is that no `quality`
            // appears anywhere in the reply.
            EXPECT_EQ(text.find("quality"), std::string::npos) << text;
        } else {
            EXPECT_TRUE(reply.ok) << text;
            // The length is compared first, because the subtraction would wrap around for a
            // shorter reply and compare() would then throw. Matching the end, closing brace
            // included, requires `quality` to be the last member.
            EXPECT_TRUE(text.size() >= std::strlen(c.expected) &&
                        text.compare(text.size() - std::strlen(c.expected), std::string::npos, c.expected) == 0)
                << text;
        }
    }
}

}  // namespace

namespace {

// Reads through stream buffer iterators, which do not skip whitespace bytes as formatted input
// would.
bridge::Bytes read_seed(const std::string& name) {
    std::ifstream in(std::string(ORLINEX_ANIMATION_SEEDS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For an animated source the reply tells the page how many frames the WebP
// holds, so that a still of an animation can be marked; a still source's reply
// is as it always was.
TEST(CompressCommand, ReplySaysFramesAndWhetherTheSourceWasAnimated) {
    struct Case {
        const char* file;
        const char* args;
        const char* members;
    };
    // The same GIF gives 3 frames with `animation` and 1 without, yet counts as an animated source
    // both times. For the still source the closing brace right after the size shows that no frame
    // members follow, and the exact 70 ties that row to the encoder's output size.
    const Case cases[] = {
        {"disposal_none.gif", R"({"handle":null,"animation":true})", R"("frames":3,"animated_source":true)"},
        {"disposal_none.gif", R"({"handle":null})", R"("frames":1,"animated_source":true)"},
        {"blended.webp", R"({"handle":null,"animation":true,"lossless":true})", R"("frames":3,"animated_source":true)"},
        {"still.gif", R"({"handle":null,"animation":true})", R"("optimized_size":70})"},
    };
    for (const auto& c : cases) {
        // The image travels as an attachment named `data`, with a null handle in the JSON, and not
        // as a number array as in the tests above.
        auto decoded =
            commands::CompressArgs::decode(bridge::Call{"compress_image", c.args, {{"data", read_seed(c.file)}}});
        ASSERT_TRUE(decoded) << decoded.error();
        auto reply = commands::compress_image(std::move(*decoded));
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_NE(reply.text.find(c.members), std::string::npos) << c.file << " " << c.args << ": " << reply.text;
    }
}

}  // namespace

namespace {

bridge::Bytes seed(const std::string& name) {
    std::ifstream in(std::filesystem::path(ORLINEX_SEEDS_DIR) / name, std::ios::binary);
    return bridge::Bytes(std::istreambuf_iterator<char>(in), {});
}

// A JPEG with `exif` as its APP1 segment.
bridge::Bytes jpeg_with_app1(const bridge::Bytes& exif) {
    bridge::Bytes jpeg = seed("image_compress/rgb.jpg");
    // The marker FF E1, then the segment length with its high byte first. The length counts its
    // own two bytes but not the marker: a 14-byte block gives 16, stored as 00 10. Two bytes hold
    // at most 65535, so the block may be no longer than 65533 bytes.
    bridge::Bytes segment = {0xFF, 0xE1, std::uint8_t((exif.size() + 2) >> 8), std::uint8_t(exif.size() + 2)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    // Offset 2 is just past the start-of-image marker FF D8, which must stay first in a JPEG.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// With `keep_details` true the reply reports one of three outcomes: `kept`, `none` for an image
// without EXIF, or `broken` for a block that cannot be followed. A broken block does not fail the
// compression. When false or null, the member is absent.
TEST(CompressCommand, TheReplySaysWhetherTheDetailsWereKept) {
    const bridge::Bytes camera = seed("image_exif/camera-ii-app1.bin");
    // A seed that cannot be opened reads as empty, so this stops the test before the damaged copy
    // is built from nothing.
    ASSERT_FALSE(camera.empty());
    bridge::Bytes damaged = camera;
    // Leaves the 6-byte Exif prefix and the 8-byte TIFF header. Index 10 is 6 + 4, the first byte
    // of the header's offset to the first directory. Setting it to F0 makes that offset at least
    // 240 in either byte order, with only 8 bytes there.
    damaged.resize(6 + 8);
    damaged[10] = 0xF0;  // the first directory far beyond the block
    struct Case {
        const char* name;
        bridge::Bytes image;
        const char* keep;
        // Null means that the word `details` must not occur in the reply at all.
        const char* details;
    };
    const Case cases[] = {
        {"camera", jpeg_with_app1(camera), "true", "kept"},
        {"camera, not asked", jpeg_with_app1(camera), "false", nullptr},
        {"camera, absent", jpeg_with_app1(camera), "null", nullptr},
        {"no EXIF", seed("image_compress/rgb.jpg"), "true", "none"},
        {"damaged", jpeg_with_app1(damaged), "true", "broken"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to every failure reported in this pass, the fatal ones included.
        SCOPED_TRACE(c.name);
        auto args = commands::CompressArgs::decode(
            bridge::Call{"compress_image", std::string(R"({"keep_details":)") + c.keep + "}", {{"data", c.image}}});
        ASSERT_TRUE(args) << args.error();
        auto reply = commands::compress_image(std::move(*args));
        ASSERT_TRUE(reply.ok) << reply.text;
        if (c.details == nullptr) {
            EXPECT_EQ(reply.text.find("details"), std::string::npos) << reply.text;
        } else {
            EXPECT_NE(reply.text.find(std::string(R"("details":")") + c.details + "\""), std::string::npos)
                << reply.text;
        }
    }
}

}  // namespace
