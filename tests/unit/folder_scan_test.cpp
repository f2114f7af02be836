/*
 * Builds small folder trees under the system's temporary directory, runs gather_files over them
 * and compares the paths, their order, the skip count, the cap flag and the problem texts. A test
 * lays out its files and links first, scans absolute paths next, and then strips the fixture's
 * root from the answer so that the expectations hold on any machine. The images are just the
 * opening bytes of their formats, so what counts as an image here rests on how a file begins, not
 * on a picture that decodes.
 */
#include "host/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orlinex::host;

namespace {

// The length is given because the literal holds zero bytes: without it the string would end after
// the 8 signature bytes, and the 4 length bytes and "IHDR" would be lost.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0", 11);
const std::string kGif = "GIF89a\x01\x00\x01\x00";
const std::string kWebp("RIFF\x24\0\0\0WEBPVP8 ", 16);

class FolderScan : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test runs that overlap from sharing a folder.
        root_ = fs::temp_directory_path() / ("orlinex-scan-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload matters: just one test makes in/locked, and for the others the
        // throwing form would raise on the missing path.
        fs::permissions(root_ / "in" / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_);
    }
    fs::path write(const fs::path& rel, const std::string& bytes) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a scan reads it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The taken paths relative to the test folder, in order.
    std::vector<std::string> names(const Intake& in) {
        std::vector<std::string> out;
        // lexically_relative works on the text and resolves no link, so link/a.png and real/a.png
        // stay distinct in the answer.
        for (const auto& f : in.files) out.push_back(fs::path(f.path).lexically_relative(root_).string());
        return out;
    }
    fs::path root_;
};

TEST_F(FolderScan, NestedFolderInNameOrderWithHiddenAndNonImagesLeftOut) {
    write("in/b.png", kPng);
    write("in/a.jpg", kJpeg);
    write("in/img10.gif", kGif);
    write("in/img2.webp", kWebp);
    write("in/sub/c.png", kPng);
    write("in/sub/deeper/d.png", kPng);
    write("in/notes.txt", "just text, long enough to fill sixteen bytes");
    write("in/empty.png", "");
    write("in/named.png", "not an image despite the name");
    write("in/.hidden.png", kPng);
    write("in/.cache/e.png", kPng);
    write("in/sub/.f.png", kPng);
    Intake got = gather_files({(root_ / "in").string()});
    // Numbers in names sort as a file manager sorts them: img2 before img10.
    EXPECT_EQ(names(got), (std::vector<std::string>{"in/a.jpg", "in/b.png", "in/img2.webp", "in/img10.gif",
                                                    "in/sub/c.png", "in/sub/deeper/d.png"}));
    // The three are notes.txt, empty.png and named.png. Hidden entries are passed over without
    // being counted.
    EXPECT_EQ(got.skipped, 3u);
    EXPECT_FALSE(got.capped);
    for (const auto& f : got.files) EXPECT_EQ(f.problem, "") << f.path;
}

TEST_F(FolderScan, SymbolicLinksNeverLeadOutOfTheFolder) {
    write("outside/secret.png", kPng);
    write("outside/other/x.png", kPng);
    write("in/real.png", kPng);
    fs::create_symlink(root_ / "outside/secret.png", root_ / "in/to-outside.png");
    fs::create_symlink("../outside/secret.png", root_ / "in/relative-out.png");
    fs::create_symlink(root_ / "outside/other", root_ / "in/dir-outside");
    fs::create_symlink("real.png", root_ / "in/alias.png");  // stays inside: followed
    fs::create_symlink(root_ / "in", root_ / "in/loop");     // a folder link: never followed
    fs::create_symlink(root_ / "nowhere.png", root_ / "in/dangling.png");
    Intake got = gather_files({(root_ / "in").string()});
    // The inside link is taken by its resolved path.
    EXPECT_EQ(names(got), (std::vector<std::string>{"in/real.png", "in/real.png"}));
    // Five links are not taken, and none of them counts as skipped.
    EXPECT_EQ(got.skipped, 0u);
}

TEST_F(FolderScan, TheGivenFolderMayItselfBeALink) {
    write("real/a.png", kPng);
    fs::create_symlink(root_ / "real", root_ / "link");
    // This target's text does not begin with the link's path, so being inside has to be judged
    // against the real folder.
    fs::create_symlink(root_ / "real/a.png", root_ / "real/b.png");
    Intake got = gather_files({(root_ / "link").string()});
    EXPECT_EQ(names(got), (std::vector<std::string>{"link/a.png", "real/a.png"}));
}

// Where each file was found and its folders below the given folder's parent:
// what a copy of the tree elsewhere keeps. A link inside is placed where the
// link is, and a folder given as "x/.." is named by what it really is.
TEST_F(FolderScan, EachFileKnowsItsPlaceInTheGivenFolder) {
    fs::path loose = write("a.png", kPng);
    write("Photos/2024/b.png", kPng);
    write("Photos/c.png", kPng);
    fs::create_symlink(root_ / "Photos/c.png", root_ / "Photos/2024/link.png");
    Intake got = gather_files({loose.string(), (root_ / "Photos").string(), (root_ / "Photos/2024/..").string()});
    // One loose file, then three from Photos, then the same three again through "Photos/2024/..":
    // nothing is merged.
    ASSERT_EQ(got.files.size(), 7u);
    struct Place {
        std::string folder, below;
    };
    std::vector<Place> places;
    for (const auto& f : got.files) places.push_back({fs::path(f.folder).lexically_relative(root_).string(), f.below});
    EXPECT_EQ(got.files[0].folder, "");
    EXPECT_EQ(got.files[0].below, "");
    // Indexes 1 and 2 are the contents of 2024, which sorts before c.png at index 3. The second
    // pass repeats this at 4 to 6.
    for (std::size_t i : {1u, 2u, 4u, 5u}) EXPECT_EQ(places[i].below, "Photos/2024") << i;
    EXPECT_EQ(places[1].folder, "Photos/2024");
    EXPECT_EQ(places[2].folder, "Photos/2024");  // the link, beside the link
    EXPECT_EQ(got.files[2].path, (root_ / "Photos/c.png").string());
    EXPECT_EQ(places[3].below, "Photos");
    EXPECT_EQ(places[3].folder, "Photos");
    EXPECT_EQ(places[6].below, "Photos");
}

TEST_F(FolderScan, GivenFilesAreTakenAsTheyAreWithTheirProblems) {
    fs::path png = write("a.png", kPng);
    fs::path txt = write("notes.txt", "text");
    write("dir/b.png", kPng);
    Intake got = gather_files({txt.string(), (root_ / "missing.png").string(), (root_ / "dir").string(), png.string()});
    // A folder is expanded at its own position in the list, so b.png comes between its neighbours.
    EXPECT_EQ(names(got), (std::vector<std::string>{"notes.txt", "missing.png", "dir/b.png", "a.png"}));
    EXPECT_EQ(got.files[0].problem, "");  // the compressor says why it is no image
    EXPECT_EQ(got.files[1].problem, "找不到该文件");
    EXPECT_EQ(got.skipped, 0u);
}

TEST_F(FolderScan, UnreadableFilesCarryTheReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    fs::path locked = write("in/locked/a.png", kPng);
    fs::path plain = write("in/z.png", kPng);
    fs::permissions(locked, fs::perms::none);
    Intake got = gather_files({locked.string(), (root_ / "in").string()});
    ASSERT_EQ(got.files.size(), 3u);
    EXPECT_EQ(got.files[0].problem, "没有读取权限");
    // The walk cannot read the first bytes to judge the type, so it keeps the file with a reason
    // instead of skipping it.
    EXPECT_EQ(got.files[1].problem, "没有读取权限");
    EXPECT_EQ(got.files[2].path, plain.string());
}

TEST_F(FolderScan, TheCapStopsTheWalkAndSaysSo) {
    for (int i = 0; i < 5; ++i) write("in/f" + std::to_string(i) + ".png", kPng);
    write("in/a.txt", "text that is no image at all");
    // Exactly five images fit a cap of five, and a.txt takes up no place. The flag means that
    // something was left out.
    Intake at = gather_files({(root_ / "in").string()}, 5);
    EXPECT_EQ(at.files.size(), 5u);
    EXPECT_FALSE(at.capped);
    Intake over = gather_files({(root_ / "in").string(), (root_ / "in/f0.png").string()}, 3);
    EXPECT_EQ(names(over), (std::vector<std::string>{"in/f0.png", "in/f1.png", "in/f2.png"}));
    EXPECT_TRUE(over.capped);
}

}  // namespace
