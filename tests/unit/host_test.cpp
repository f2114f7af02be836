/*
 * Runs tables of inputs through the checks that tell the application's own addresses from foreign
 * ones, and through the functions that turn a suggested download name into one usable in a folder.
 * The tests that touch the disk work in folders named after the process id and remove them at the
 * end. In those, order matters: each expectation builds on the files that the lines before it left
 * behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/download_path.h"
#include "host/url_policy.h"

namespace fs = std::filesystem;
using namespace orlinex::host;

namespace {

TEST(UrlPolicy, AppUrls) {
    // Letter case does not matter, but the host must match as a whole: a plain prefix test would
    // let localhostx and localhost.evil through.
    struct Case {
        const char* uri;
        bool app;
    } cases[] = {
        {"orlinex://localhost/index.html", true},
        {"orlinex://localhost", true},
        {"orlinex://localhost/?x", true},
        {"ORLINEX://LOCALHOST/index.html", true},
        {"orlinex://localhost.evil/", false},
        {"orlinex://localhostx/", false},
        {"orlinex://other/index.html", false},
        {"http://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_url(c.uri), c.app) << c.uri;
    EXPECT_TRUE(is_app_blob_url("blob:orlinex://localhost/0e9a-11"));
    EXPECT_FALSE(is_app_blob_url("blob:http://evil.example/0e9a"));
}

TEST(UrlPolicy, ExternalLinksAreWebAddressesOnly) {
    struct Case {
        const char* uri;
        bool external;
    } cases[] = {
        {"https://cdn.example.com/a.png", true},
        {"http://127.0.0.1:8080/x", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
        {"/relative/path", false},
        {"https://a.com/x y", false},
        {"ftp://example.com/", false},
        {"data:text/html,hi", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_external_link(c.uri), c.external) << c.uri;
}

TEST(UrlPolicy, OnlyTheApplicationsPageMayCall) {
    const char* page = "orlinex://localhost/index.html";
    // A given origin decides over the referer, in both directions: row three passes despite a
    // foreign referer, and row four fails despite a good one. The referer counts when the origin
    // is empty. The page on show must be the application's as well, whatever the other two say.
    struct Case {
        const char* origin;
        const char* referer;
        const char* shown;
        bool allowed;
    } cases[] = {
        {"", "orlinex://localhost/index.html", page, true},
        {"orlinex://localhost", "", page, true},
        {"orlinex://localhost", "http://evil.example/", page, true},
        {"http://evil.example", "orlinex://localhost/index.html", page, false},
        {"null", "", page, false},
        {"", "", page, false},
        {"", "http://evil.example/x", page, false},
        {"", "orlinex://localhost/index.html", "http://evil.example/", false},
        {"orlinex://localhost", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_call_from_app(c.origin, c.referer, c.shown), c.allowed)
            << "origin=" << c.origin << " referer=" << c.referer << " shown=" << c.shown;
    }
}

TEST(DownloadPath, NamesNeverLeaveTheFolder) {
    // Both kinds of slash cut the name down to its last part, and a control character is dropped.
    // When nothing usable remains, as with "..", "/" or an empty text, the name becomes
    // "download".
    struct Case {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"photo.webp", "photo.webp"},
        {"../../etc/passwd", "passwd"},
        {"a\\b\\c.webp", "c.webp"},
        {"..", "download"},
        {"", "download"},
        {"/", "download"},
        {"tab\there.webp", "tabhere.webp"},
        {".webp", ".webp"},
        {"照片.webp", "照片.webp"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.name) << c.suggested;
    std::string longest(400, 'x');
    // The 405 bytes must shrink to 200 or fewer with the ending kept, which leaves at most 195 for
    // the stem.
    EXPECT_LE(safe_file_name(longest + ".webp").size(), 200u);
    EXPECT_TRUE(safe_file_name(longest + ".webp").ends_with(".webp"));
}

TEST(DownloadPath, FindsTheFirstFreeName) {
    fs::path dir = fs::temp_directory_path() / ("orlinex-dl-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(free_download_path(dir, "photo.webp"), dir / "photo.webp");
    std::ofstream(dir / "photo.webp") << "x";
    EXPECT_EQ(free_download_path(dir, "photo.webp"), dir / "photo (1).webp");
    std::ofstream(dir / "photo (1).webp") << "x";
    EXPECT_EQ(free_download_path(dir, "photo.webp"), dir / "photo (2).webp");
    std::ofstream(dir / ".webp") << "x";
    // A leading dot starts no extension, so the whole of ".webp" is the stem and the number goes
    // after it.
    EXPECT_EQ(free_download_path(dir, ".webp"), dir / ".webp (1)");
    // A dangling link counts as taken: writing through it would land elsewhere.
    fs::create_symlink(dir / "nowhere", dir / "link.webp");
    EXPECT_EQ(free_download_path(dir, "link.webp"), dir / "link (1).webp");
    fs::remove_all(dir);
}

TEST(DownloadPath, WritesOnlyNewFiles) {
    // The test does not create "made": the first write has to make the missing folder itself.
    fs::path dir = fs::temp_directory_path() / ("orlinex-save-" + std::to_string(::getpid())) / "made";
    fs::remove_all(dir.parent_path());
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The explicit 5 carries the zero byte and the x. A plain literal would end after "one".
    auto first = write_new_file(dir / "a.webp", std::string_view("one\0x", 5));
    ASSERT_TRUE(first.ok()) << first.error();
    // Two levels of answer: ok() says that no error occurred, and the value says whether the file
    // was written. A taken name is a false value, not an error.
    EXPECT_TRUE(*first);
    EXPECT_EQ(read(dir / "a.webp"), std::string("one\0x", 5));
    // An existing name: nothing written, the old file untouched.
    auto second = write_new_file(dir / "a.webp", "two");
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(*second);
    EXPECT_EQ(read(dir / "a.webp"), std::string("one\0x", 5));
    // A folder that cannot be made: nothing is written, and the reason is said.
    std::ofstream(dir / "file") << "x";
    // "file" is a regular file, so no folder can be made beneath it.
    auto refused = write_new_file(dir / "file" / "sub" / "b.webp", "three");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("无法创建文件夹")) << refused.error();
    fs::remove_all(dir.parent_path());
}

TEST(DownloadPath, NumberedNamesKeepTheExtension) {
    // Zero adds no number, yet the name is still cleaned, so an empty one gives "download". The
    // number goes before the last dot: "a.b.webp" becomes "a.b (1).webp".
    struct Case {
        std::string suggested;
        unsigned n;
        std::string name;
    } cases[] = {
        {"photo.webp", 0, "photo.webp"},
        {"photo.webp", 2, "photo (2).webp"},
        {".webp", 1, ".webp (1)"},
        {"../etc/a.webp", 1, "a (1).webp"},
        {"", 0, "download"},
        {"a.b.webp", 1, "a.b (1).webp"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.suggested, c.n), c.name) << c.suggested;
}

}  // namespace
