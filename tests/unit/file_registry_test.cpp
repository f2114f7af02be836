/*
 * Exercises the registry that trades a path or a block of bytes for a handle. add and add_bytes
 * return a record with the handle, name, type and size; read fetches the content by handle, and
 * forget ends the handle's life. files_json turns the same records into the text the page
 * receives, without the path. Each test has its own registry and a temporary folder that make_file
 * creates when first needed.
 */
#include "host/file_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orlinex::host;

namespace {

// Creates the folder if needed and replaces a file of the same name. The temporary stream closes
// within its statement, so the content is on disk before the path is returned.
fs::path make_file(const fs::path& dir, const std::string& name, const std::string& content) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
}

class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orlinex-registry-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind. The folder itself
        // is not created here.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    FileRegistry registry_;
};

TEST_F(FileRegistryTest, HandsOutUnguessableHandlesAndReadsTheFileWhenAsked) {
    auto path = make_file(dir_, "photo.png", "first");
    auto a = registry_.add(path);
    auto b = registry_.add(path);
    // 32 hexadecimal digits, all lower case, carry 128 bits.
    EXPECT_EQ(a.handle.size(), 32u);
    EXPECT_EQ(a.handle.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.handle, b.handle) << "each choice gets a handle of its own";
    EXPECT_EQ(a.name, "photo.png");
    EXPECT_EQ(a.mime, "image/png");
    EXPECT_EQ(a.size, 5u);

    // The content is read at the time of the call, not of the registration.
    make_file(dir_, "photo.png", "second, longer");
    // Yields the longer text although the record in `a` was made when the file held 5 bytes, so a
    // registered size may be out of date.
    auto bytes = registry_.read(a.handle);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second, longer");
}

TEST_F(FileRegistryTest, PhoneFormatsGetTheirImageTypes) {
    // The type goes with an uploaded source; the system's MIME database names
    // HEIC files by their container.
    EXPECT_EQ(registry_.add(make_file(dir_, "IMG_0001.HEIC", "x")).mime, "image/heif");
    EXPECT_EQ(registry_.add(make_file(dir_, "photo.heif", "x")).mime, "image/heif");
    EXPECT_EQ(registry_.add(make_file(dir_, "photo.avif", "x")).mime, "image/avif");
}

TEST_F(FileRegistryTest, FailuresNameTheirReason) {
    auto gone = registry_.add(make_file(dir_, "gone.jpg", "x"));
    fs::remove(dir_ / "gone.jpg");
    // Registering a directory succeeds; the failure comes only with the read, as it does for the
    // deleted file.
    auto dir = registry_.add(dir_.string());
    struct Case {
        std::string handle;
        std::string text;
    } cases[] = {
        {gone.handle, "source file unreadable: gone.jpg: No such file or directory"},
        {dir.handle, "source file unreadable: " + dir.name + ": Is a directory"},
        {"0123456789abcdef0123456789abcdef", "unknown file handle"},
        {"", "unknown file handle"},
    };
    for (const auto& c : cases) {
        auto bytes = registry_.read(c.handle);
        ASSERT_FALSE(bytes.ok()) << c.handle;
        EXPECT_EQ(bytes.error(), c.text);
    }

    auto kept = registry_.add(make_file(dir_, "kept.gif", "GIF89a"));
    // Forgetting drops the handle, not the file: a later read gives the same answer as for a
    // handle that never existed.
    registry_.forget(kept.handle);
    EXPECT_FALSE(registry_.find(kept.handle));
    EXPECT_EQ(registry_.read(kept.handle).error(), "unknown file handle");
}

TEST_F(FileRegistryTest, ThePageGetsNamesAndHandlesButNoPaths) {
    // Quotes and a backslash in the name check the JSON escaping, while the folder name is there
    // to be searched for in the output.
    auto file = registry_.add(make_file(dir_ / "secret-folder", "a \"b\"\\c.webp", "12"));
    const std::string json = files_json({file});
    EXPECT_EQ(json, "[{\"handle\":\"" + file.handle +
                        "\",\"name\":\"a \\\"b\\\"\\\\c.webp\",\"type\":\"image/webp\",\"size\":2}]");
    EXPECT_EQ(json.find("secret-folder"), std::string::npos);
    EXPECT_EQ(files_json({}), "[]");
    // A file that cannot be read keeps its place, by name and reason.
    EXPECT_EQ(files_json({UnreadableFile{"x.png", "无法读取"}, file}),
              "[{\"name\":\"x.png\",\"problem\":\"无法读取\"}," + json.substr(1));
}

TEST_F(FileRegistryTest, BytesInMemoryAreHandedOverLikeAFile) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1};
    auto pasted = registry_.add_bytes("粘贴图片-20261216-090512.png", "image/png", png);
    EXPECT_EQ(pasted.handle.size(), 32u);
    EXPECT_EQ(pasted.size, png.size());
    // There is no file behind these bytes, and the empty path says so. The rest of the record
    // looks like that of a file on disk.
    EXPECT_TRUE(pasted.path.empty());
    EXPECT_EQ(files_json({pasted}), "[{\"handle\":\"" + pasted.handle +
                                        "\",\"name\":\"粘贴图片-20261216-090512.png\",\"type\":\"image/png\","
                                        "\"size\":6}]");
    // Read as often as a command needs it, until forgotten.
    for (int i = 0; i < 2; ++i) {
        auto bytes = registry_.read(pasted.handle);
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_EQ(*bytes, png);
    }
    registry_.forget(pasted.handle);
    EXPECT_EQ(registry_.read(pasted.handle).error(), "unknown file handle");
}

}  // namespace
