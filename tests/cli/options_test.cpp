// The command line of `orlinex compress`, read from tables of words.
#include "cli/options.h"

#include <gtest/gtest.h>

namespace orlinex::cli {
namespace {

using Action = CompressCommandLine::Action;

// One row of the accepting table: the words without the program's name, and the line they must
// produce.
struct Accepted {
    std::vector<std::string> words;
    CompressCommandLine expected;
};

// Builds an expected line from a default one, so a row states only what differs and the remaining
// fields are checked against their defaults. The second parameter is a template because the rows
// pass generic lambdas; it runs after the paths are set.
CompressCommandLine with(std::vector<std::string> paths, auto&& change) {
    CompressCommandLine line;
    line.paths = std::move(paths);
    change(line);
    return line;
}

TEST(CommandLine, ReadsEveryOptionInEachSpelling) {
    const auto none = [](CompressCommandLine&) {};
    // Valued options take the value as the next word, after an equals sign or, for -q, directly
    // attached. Size suffixes count in 1024s and in either case: 200K is 200 × 1024 = 204800 and
    // 1m is 1024 × 1024 = 1048576. The values 1, 100 and 2147483647 sit on the edges of their
    // ranges and must pass.
    const Accepted cases[] = {
        {{"a.jpg"}, with({"a.jpg"}, none)},
        {{"-q", "70", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.quality = 70; })},
        {{"-q70", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.quality = 70; })},
        {{"--quality", "1", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.quality = 1; })},
        {{"--quality=100", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.quality = 100; })},
        {{"--lossless", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.lossless = true; })},
        {{"--max-side", "1920", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.max_side = 1920; })},
        {{"--target-size", "150000", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.target_size = 150000; })},
        {{"--target-size=200K", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.target_size = 204800; })},
        {{"--target-size", "1m", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.target_size = 1048576; })},
        {{"--target-size", "2147483647", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.target_size = 2147483647; })},
        {{"--animation", "a.gif"}, with({"a.gif"}, [](auto& l) { l.animation = true; })},
        {{"--keep-details", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.keep_details = true; })},
        {{"-o", "out dir", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.output_dir = "out dir"; })},
        {{"--output=out", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.output_dir = "out"; })},
        {{"-j", "3", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.jobs = 3; })},
        {{"--jobs=1", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.jobs = 1; })},
        {{"--overwrite", "--json", "a.jpg"}, with({"a.jpg"}, [](auto& l) { l.overwrite = l.json = true; })},
        // Options and paths in any order; "-" is standard input, not a path.
        {{"a.jpg", "-", "--json", "b"}, with({"a.jpg", "b"}, [](auto& l) { l.paths_from_stdin = l.json = true; })},
        {{"-"}, with({}, [](auto& l) { l.paths_from_stdin = true; })},
        // After "--" every word is a path, even one that looks like an option.
        {{"--", "-q", "--json", "-"}, with({"-q", "--json", "-"}, none)},
        // Help and version need no path.
        {{"--help"}, with({}, [](auto& l) { l.action = Action::help; })},
        {{"-h"}, with({}, [](auto& l) { l.action = Action::help; })},
        {{"--version"}, with({}, [](auto& l) { l.action = Action::version; })},
    };
    for (const auto& c : cases) {
        // Brackets keep word boundaries visible in a failure: -q 70 shows as [-q][70] but -q70 as
        // [-q70].
        std::string shown;
        for (const auto& w : c.words) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        auto line = parse_command_line(c.words);
        // The value is dereferenced below, so a refusal has to stop here; that also ends the test,
        // leaving later rows unrun.
        ASSERT_TRUE(line) << line.error();
        // Compared field by field; a field added to CompressCommandLine goes unchecked until it
        // gets a line here.
        EXPECT_EQ(line->action, c.expected.action);
        EXPECT_EQ(line->quality, c.expected.quality);
        EXPECT_EQ(line->lossless, c.expected.lossless);
        EXPECT_EQ(line->max_side, c.expected.max_side);
        EXPECT_EQ(line->target_size, c.expected.target_size);
        EXPECT_EQ(line->animation, c.expected.animation);
        EXPECT_EQ(line->keep_details, c.expected.keep_details);
        EXPECT_EQ(line->output_dir, c.expected.output_dir);
        EXPECT_EQ(line->jobs, c.expected.jobs);
        EXPECT_EQ(line->overwrite, c.expected.overwrite);
        EXPECT_EQ(line->json, c.expected.json);
        EXPECT_EQ(line->paths_from_stdin, c.expected.paths_from_stdin);
        EXPECT_EQ(line->paths, c.expected.paths);
    }
}

TEST(CommandLine, RefusesWithTheReason) {
    struct Refused {
        std::vector<std::string> words;
        std::string text;
    };
    // Messages name the long spelling even when the short one was typed, so a trailing -q reports
    // --quality. A missing value and an empty one differ: -q at the end needs a value, while
    // --quality= has an invalid one. The word after a valued option is its value even with a
    // leading dash, as -5 shows. The size range applies after the suffix: 2048M is 2048 × 1048576
    // = 2147483648, one past the limit. The twenty-digit job count exceeds 64 bits and must be
    // refused, not wrapped.
    const Refused cases[] = {
        {{}, "没有给出要压缩的文件或文件夹"},
        {{"--json"}, "没有给出要压缩的文件或文件夹"},
        {{"--fast", "a.jpg"}, "未知选项：--fast"},
        {{"-x", "a.jpg"}, "未知选项：-x"},
        {{"-hx"}, "未知选项：-hx"},
        {{"--json=yes", "a.jpg"}, "选项 --json 不带值"},
        {{"a.jpg", "-q"}, "选项 --quality 需要一个值"},
        {{"a.jpg", "--output"}, "选项 --output 需要一个值"},
        {{"-q", "0", "a.jpg"}, "选项 --quality 的值无效：“0”（应为1 到 100 的整数）"},
        {{"-q", "101", "a.jpg"}, "选项 --quality 的值无效：“101”（应为1 到 100 的整数）"},
        {{"-q", "8.5", "a.jpg"}, "选项 --quality 的值无效：“8.5”（应为1 到 100 的整数）"},
        {{"-q", "high", "a.jpg"}, "选项 --quality 的值无效：“high”（应为1 到 100 的整数）"},
        {{"--quality=", "a.jpg"}, "选项 --quality 的值无效：“”（应为1 到 100 的整数）"},
        {{"--max-side", "0", "a.jpg"}, "选项 --max-side 的值无效：“0”（应为1 到 1000000 的整数）"},
        {{"--max-side", "-5", "a.jpg"}, "选项 --max-side 的值无效：“-5”（应为1 到 1000000 的整数）"},
        {{"--target-size", "0", "a.jpg"},
         "选项 --target-size 的值无效：“0”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "-1", "a.jpg"},
         "选项 --target-size 的值无效：“-1”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "2147483648", "a.jpg"},
         "选项 --target-size 的值无效：“2147483648”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "2048M", "a.jpg"},
         "选项 --target-size 的值无效：“2048M”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "1.5M", "a.jpg"},
         "选项 --target-size 的值无效：“1.5M”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "K", "a.jpg"},
         "选项 --target-size 的值无效：“K”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--target-size", "200KB", "a.jpg"},
         "选项 --target-size 的值无效：“200KB”（应为1 到 2147483647 的字节数，可带 K 或 M）"},
        {{"--animation=yes", "a.gif"}, "选项 --animation 不带值"},
        {{"--keep-details=1", "a.jpg"}, "选项 --keep-details 不带值"},
        {{"--keep", "a.jpg"}, "未知选项：--keep"},
        {{"-j", "0", "a.jpg"}, "选项 --jobs 的值无效：“0”（应为1 到 1024 的整数）"},
        {{"-j", "99999999999999999999", "a.jpg"},
         "选项 --jobs 的值无效：“99999999999999999999”（应为1 到 1024 的整数）"},
        {{"-o", "", "a.jpg"}, "选项 --output 的值无效：“”（应为一个文件夹）"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& w : c.words) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        auto line = parse_command_line(c.words);
        // The error is read below, so an accepted line must stop the test here.
        ASSERT_FALSE(line);
        EXPECT_EQ(line.error(), c.text);
    }
}

// The list is written by hand, so a new option has to be added here as well before its help is
// checked.
TEST(CommandLine, HelpNamesEveryOption) {
    const std::string help = help_text();
    for (const char* option :
         {"--quality", "--lossless", "--max-side", "--target-size", "--animation", "--keep-details", "--output",
          "--jobs", "--overwrite", "--json", "--help", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the version that follows is left open.
    EXPECT_EQ(version_text().rfind("orlinex ", 0), 0u);
}

}  // namespace
}  // namespace orlinex::cli
