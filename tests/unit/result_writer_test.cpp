// Writing results into folders: names never taken over, sub-folders kept,
// nothing partial left behind, the reason of a failure; and where the chosen
// folder is kept between runs.
#include "host/result_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/save_choice.h"

namespace fs = std::filesystem;
using namespace orlinex::host;

namespace {

// Gives each test an empty folder of its own, and looks at what is really on disk afterwards, so
// that stray files show up as well as wrong contents.
class ResultWriter : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orlinex-writer-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Every entry under the test folder, hidden ones included, relative and sorted.
    std::vector<std::string> tree() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_))
            out.push_back(e.path().lexically_relative(root_).string());
        // Directory iteration has no set order, so the list is sorted before it is compared with a
        // fixed one.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root_;
};

// The span owns nothing. A temporary string may be passed in as long as the span is used within
// the same full expression, as the calls here do; storing the span would leave it dangling.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST_F(ResultWriter, NamesAreNeverTakenOverAndFoldersAreMirrored) {
    const std::string older = "an older file, kept byte for byte";
    fs::create_directories(root_ / "Photos/2024");
    std::ofstream(root_ / "Photos/2024/a.webp", std::ios::binary) << older;
    // The rows depend on their order: the older file holds a.webp, so the first row gets (1), and
    // because of that the second gets (2). The third row needs two levels of folders that do not
    // exist yet.
    struct Case {
        fs::path below;
        std::string name, content, expected;
    } cases[] = {
        {"Photos/2024", "a.webp", "first", "Photos/2024/a (1).webp"},
        {"Photos/2024", "a.webp", "second", "Photos/2024/a (2).webp"},
        {"Photos/2025/x", "b.webp", "third", "Photos/2025/x/b.webp"},
        {"", "c.webp", "fourth", "c.webp"},
        {"", "../../escape.webp", "fifth", "escape.webp"},  // a name is only ever a name
    };
    for (const auto& c : cases) {
        auto written = write_result({root_, c.below, c.name}, bytes_of(c.content));
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(written->lexically_relative(root_).string(), c.expected);
        EXPECT_EQ(read(*written), c.content);
        // A file left with owner-only permissions, as mkstemp creates them, would fail this check.
        EXPECT_EQ(fs::status(*written).permissions() & fs::perms::others_read, fs::perms::others_read);
    }
    EXPECT_EQ(read(root_ / "Photos/2024/a.webp"), older);
    // No temporary file is left anywhere.
    for (const auto& entry : tree()) EXPECT_EQ(fs::path(entry).filename().string()[0] == '.', false) << entry;
}

TEST_F(ResultWriter, SubFoldersThatWouldLeadOutAreRefused) {
    // The rule is about the form of the path, not just where it ends up: "./a" stays inside and is
    // refused all the same, while "a/../../b" climbs out after first going down.
    for (const char* below : {"../out", "/abs", "a/../../b", "./a"}) {
        EXPECT_FALSE(is_plain_relative(below)) << below;
        EXPECT_FALSE(write_result({root_ / "in", below, "x.webp"}, bytes_of("x"))) << below;
    }
    EXPECT_TRUE(is_plain_relative("Photos/2024"));
    // An empty sub-folder is valid and means the chosen folder itself.
    EXPECT_TRUE(is_plain_relative(""));
    // This is where "../out" would have landed when joined to root_ / "in".
    EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST_F(ResultWriter, AFailedWriteLeavesNothingAndSaysWhy) {
    // A folder that is gone is not made again: the user chose it.
    auto gone = write_result({root_ / "gone", "sub", "a.webp"}, bytes_of("x"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "文件夹不存在");
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    std::ofstream(root_ / "file") << "a file, not a folder";
    EXPECT_EQ(write_result({root_ / "file", "", "a.webp"}, bytes_of("x")).error(), "不是文件夹");

    // A disk that fills up half-way: the size limit makes the write fail
    // as a full disk does (EFBIG rather than ENOSPC).
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the size limit raises SIGXFSZ, which by default ends the process. Once it is
    // ignored, the write returns an error instead.
    auto* old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Just the soft limit is lowered, so an ordinary user can raise it again. The 5000 bytes below
    // run into it after 1000.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto full = write_result({root_, "", "big.webp"}, bytes_of(std::string(5000, 'x')));
    // Limit and handler are put back before the assertions, because a failed ASSERT leaves the
    // function at once and later tests in this process would inherit the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "磁盘空间不足");
    // Neither a shortened big.webp nor a temporary file may remain beside the file made above.
    EXPECT_EQ(tree(), (std::vector<std::string>{"file"}));
}

TEST_F(ResultWriter, AReadOnlyFolderIsRefusedWithItsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::create_directories(root_ / "ro");
    // Without the owner's write bit the folder can be listed and entered, but nothing can be
    // created in it, not even "sub".
    fs::permissions(root_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    auto got = write_result({root_ / "ro", "sub", "a.webp"}, bytes_of("x"));
    // Restored before the assertions can return early, so that TearDown is able to clear the
    // folder whatever it holds.
    fs::permissions(root_ / "ro", fs::perms::owner_all);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "没有写入权限");
    EXPECT_TRUE(fs::is_empty(root_ / "ro"));
}

// The last extension alone is replaced, a name that merely starts with a dot gets one added, and
// leading folders are dropped.
TEST(ResultName, IsTheSourceNameAsWebP) {
    EXPECT_EQ(result_name("a.jpg"), "a.webp");
    EXPECT_EQ(result_name("archive.tar.png"), "archive.tar.webp");
    EXPECT_EQ(result_name(".hidden"), ".hidden.webp");
    EXPECT_EQ(result_name("粘贴图片-20261216-101010.png"), "粘贴图片-20261216-101010.webp");
    EXPECT_EQ(result_name("dir/../x.gif"), "x.webp");
}

TEST_F(ResultWriter, TheChoiceSurvivesInTheSettingsFile) {
    const fs::path file = root_ / "config/settings.ini";
    EXPECT_EQ(load_save_choice(file).mode, SaveMode::manual);  // nothing kept yet
    // A line break would split the entry in a line-based settings file, so the path has to be
    // escaped on writing and restored on reading, non-ASCII bytes included.
    const fs::path odd = root_ / "out\nwith a line break and \xe4\xb8\xad";
    ASSERT_TRUE(store_save_choice(file, {SaveMode::folder, odd}));
    auto got = load_save_choice(file);
    EXPECT_EQ(got.mode, SaveMode::folder);
    EXPECT_EQ(got.folder, odd);
    // With the trailing slash, path::filename() gives an empty name, so the display name must come
    // from the part before it.
    EXPECT_EQ(folder_display_name(root_ / "照片/"), "照片");
    ASSERT_TRUE(store_save_choice(file, {SaveMode::beside, odd}));
    EXPECT_EQ(load_save_choice(file).mode, SaveMode::beside);
    // The folder is kept although this mode does not use it.
    EXPECT_EQ(load_save_choice(file).folder, odd);

    // A setting that cannot be used falls back to manual: an unknown mode, a folder mode with no
    // folder or a relative one, or text that does not parse. The beside mode needs no folder, so
    // it stands alone.
    struct Case {
        const char* text;
        SaveMode mode;
    } cases[] = {
        {"[results]\nsave-to=folder\n", SaveMode::manual},  // a folder mode without a folder
        {"[results]\nsave-to=elsewhere\nfolder=/tmp\n", SaveMode::manual},
        {"[results]\nsave-to=folder\nfolder=relative/path\n", SaveMode::manual},
        {"not a key file at all \x01", SaveMode::manual},
        {"[results]\nsave-to=beside\n", SaveMode::beside},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(load_save_choice(file).mode, c.mode) << c.text;
    }
    // A settings file that cannot be replaced is reported, not ignored.
    std::ofstream(root_ / "blocker") << "a file where the folder should be";
    // The parent of the settings file is a regular file here, so the folder for it cannot be made.
    EXPECT_FALSE(store_save_choice(root_ / "blocker/settings.ini", {SaveMode::beside, {}}));
}

}  // namespace
