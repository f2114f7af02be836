// Where results go and how they are written: names, mirrors, never a partial
// or replaced file unless asked.
#include "cli/output_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orlinex::cli {
namespace {

namespace fs = std::filesystem;

class OutputFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the path, and a crashed run may have left it behind, so it is cleared
        // before it is made.
        dir_ = fs::temp_directory_path() / ("orlinex-cli-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string content(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // put returns.
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // Lists the folder's direct entries, temporary files included, which is how the tests notice
    // leftovers. Directory order is unspecified, hence the sort.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

// A view, not a copy: the string must outlive it. A literal passed in the tests becomes a
// temporary that lasts until the end of the full expression, long enough for the call.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(OutputName, ReplacesTheLastExtension) {
    // Only the last extension goes, so a.b.png keeps its first dot. A leading dot starts a name
    // rather than an extension, so .hidden gains one.
    const std::pair<const char*, const char*> cases[] = {
        {"photo.jpg", "photo.webp"}, {"photo.JPG", "photo.webp"},  {"a.b.png", "a.b.webp"},   {"noext", "noext.webp"},
        {".hidden", ".hidden.webp"}, {"photo.webp", "photo.webp"}, {"照片.png", "照片.webp"},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(output_name(source), expected) << source;
}

TEST_F(OutputFile, NeverReplacesAnExistingFileUnlessAsked) {
    put(dir_ / "a.webp", "old");
    // With a.webp taken, the first call gets number 1; that name is then taken too, so the second
    // gets 2.
    auto first = write_output(dir_, "a.webp", bytes_of("one"), false);
    auto second = write_output(dir_, "a.webp", bytes_of("two"), false);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*first, dir_ / "a (1).webp");
    EXPECT_EQ(*second, dir_ / "a (2).webp");
    EXPECT_EQ(content(dir_ / "a.webp"), "old");
    EXPECT_EQ(content(*first), "one");
    EXPECT_EQ(content(*second), "two");

    auto replaced = write_output(dir_, "a.webp", bytes_of("new"), true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(*replaced, dir_ / "a.webp");
    EXPECT_EQ(content(dir_ / "a.webp"), "new");
    // No temporary file is left behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"a (1).webp", "a (2).webp", "a.webp"}));
}

TEST_F(OutputFile, MakesTheFolderAndGivesTheUsualMode) {
    auto written = write_output(dir_ / "x" / "y", "b.webp", bytes_of("data"), false);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(content(dir_ / "x" / "y" / "b.webp"), "data");
    const auto perms = fs::status(*written).permissions();
    // An owner-only mode, such as mkstemp gives a temporary file, would fail here.
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
}

TEST_F(OutputFile, AFailedWriteLeavesNothing) {
    put(dir_ / "file", "x");
    // A folder that cannot be made: its parent is a file.
    auto written = write_output(dir_ / "file" / "sub", "c.webp", bytes_of("data"), false);
    EXPECT_FALSE(written);
    EXPECT_EQ(names(), (std::vector<std::string>{"file"}));
}

TEST_F(OutputFile, PlanMirrorsFoldersAndKeepsFilesBesideTheirSource) {
    fs::create_directories(dir_ / "in" / "deep" / "er");
    fs::create_directories(dir_ / "in" / ".hidden");
    // Only a PNG signature and zeros, no decodable image: planning has to accept it without
    // decoding.
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(16, '\0');
    put(dir_ / "in" / "top.png", png);
    put(dir_ / "in" / "deep" / "er" / "low.png", png);
    put(dir_ / "in" / ".hidden" / "h.png", png);
    put(dir_ / "in" / "notes.txt", "text");
    put(dir_ / "single.jpg", "not really");

    // The trailing slash leaves the path's last component empty, yet the mirrored folder must
    // still be called "in".
    const auto folder = (dir_ / "in").string() + "/";
    const auto single = (dir_ / "single.jpg").string();
    Plan mirrored = plan_files({folder, single, (dir_ / "gone.png").string()}, dir_ / "out");
    // These are low.png, top.png, single.jpg and the missing gone.png. The image in .hidden
    // appears neither here nor in the skipped count, and single.jpg is planned though its content
    // is text.
    ASSERT_EQ(mirrored.files.size(), 4u);
    EXPECT_EQ(mirrored.skipped, 1u);  // notes.txt
    EXPECT_EQ(mirrored.files[0].out_dir, dir_ / "out" / "in" / "deep" / "er");
    EXPECT_EQ(mirrored.files[0].out_name, "low.webp");
    EXPECT_EQ(mirrored.files[1].out_dir, dir_ / "out" / "in");
    EXPECT_EQ(mirrored.files[1].out_name, "top.webp");
    EXPECT_EQ(mirrored.files[2].out_dir, dir_ / "out");
    EXPECT_EQ(mirrored.files[2].out_name, "single.webp");
    // A path that does not exist keeps its place in the list and carries the reason.
    EXPECT_FALSE(mirrored.files[3].problem.empty());

    // An empty output folder sends results beside their sources, in the same order as before.
    Plan beside = plan_files({folder, single}, {});
    ASSERT_EQ(beside.files.size(), 3u);
    EXPECT_EQ(beside.files[0].out_dir, dir_ / "in" / "deep" / "er");
    EXPECT_EQ(beside.files[2].out_dir, dir_);
}

}  // namespace
}  // namespace orlinex::cli
