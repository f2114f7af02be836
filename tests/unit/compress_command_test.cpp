#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "commands/arguments.h"
#include "commands/commands.h"

using namespace orlinex;

namespace {

// The command's reply text for the arguments: a refusal, or (the arguments
// having been accepted) the decoder's failure for the one-byte "image".
std::string reply_for(const std::string& args) {
    auto decoded = commands::CompressArgs::decode(bridge::Call{"compress_image", args, {}});
    if (!decoded) return decoded.error();
    auto reply = commands::compress_image(std::move(*decoded));
    EXPECT_FALSE(reply.ok);
    return reply.text;
}

const char* const kAccepted = "decode failed: The image format could not be determined";

std::string refused(const char* why) {
    return std::string("invalid args `max_side` for command `compress_image`: ") + why;
}

TEST(CompressCommand, MaxSideIsAWholeNumberOrAbsent) {
    struct Case {
        const char* args;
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

}  // namespace

namespace {

bridge::Bytes read_seed(const std::string& name) {
    std::ifstream in(std::string(ORLINEX_ANIMATION_SEEDS_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reply tells the page how many frames the WebP holds and whether its
// source was animated, so that a still of an animation can be marked.
TEST(CompressCommand, ReplySaysFramesAndWhetherTheSourceWasAnimated) {
    struct Case {
        const char* file;
        const char* args;
        const char* members;
    };
    const Case cases[] = {
        {"disposal_none.gif", R"({"handle":null,"animation":true})", R"("frames":3,"animated_source":true})"},
        {"disposal_none.gif", R"({"handle":null})", R"("frames":1,"animated_source":true})"},
        {"blended.webp", R"({"handle":null,"animation":true,"lossless":true})",
         R"("frames":3,"animated_source":true})"},
        {"still.gif", R"({"handle":null,"animation":true})", R"("frames":1,"animated_source":false})"},
    };
    for (const auto& c : cases) {
        auto decoded =
            commands::CompressArgs::decode(bridge::Call{"compress_image", c.args, {{"data", read_seed(c.file)}}});
        ASSERT_TRUE(decoded) << decoded.error();
        auto reply = commands::compress_image(std::move(*decoded));
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_TRUE(reply.text.ends_with(c.members)) << c.file << " " << c.args << ": " << reply.text;
    }
}

}  // namespace
