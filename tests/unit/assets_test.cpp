/*
 * Checks the assets built into the program: which keys exist, how a request path is turned into an
 * asset, and that the page, its modules and its constants fit together. lookup takes an exact key,
 * while serve takes a path as requested and falls back to the page. Most checks read the stored
 * text itself with regular expressions, so they depend on how the page and modules are written,
 * down to quotes and spacing.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "assets/asset_table.h"
#include "host/config.h"
#include "host/file_registry.h"

using orlinex::assets::lookup;
using orlinex::assets::serve;
using orlinex::assets::stored_assets;

namespace {

// Scans the table because lookup gives only the content. An unknown key gives an empty type, which
// fails the caller's comparison.
std::string type_of(std::string_view key) {
    for (const auto& a : stored_assets()) {
        if (key == a.key) return a.content_type;
    }
    return "";
}

TEST(AssetTable, HoldsThePageAndTheLogo) {
    auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<html lang=\"zh-CN\">"), std::string::npos);
    auto logo = lookup("/logo.png");
    ASSERT_TRUE(logo.has_value());
    // The eight bytes that open every PNG file, compared as bytes to show that binary content is
    // stored unaltered.
    EXPECT_EQ(logo->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(AssetTable, KeysAreComparedExactly) {
    EXPECT_FALSE(lookup("/Index.html").has_value());
    EXPECT_FALSE(lookup("index.html").has_value());
    EXPECT_FALSE(lookup("/logo.png?x").has_value());
    EXPECT_FALSE(lookup("main.js").has_value());
}

// The page's script is its modules: one entry, no inline script, and every
// module any of them imports is in the table, served as JavaScript (a module
// missing from the table would be answered with the page and refused).
TEST(AssetTable, EveryModuleThePageLoadsIsServedAsJavaScript) {
    auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    const std::regex script_tag(R"(<script\b[^>]*>)");
    // The custom delimiter is needed because the pattern itself contains a parenthesis followed by
    // a quote, which would end a plain raw string.
    const std::regex entry(R"re(<script type="module" src="([a-z_]+\.js)">)re");
    std::set<std::string> wanted;
    int scripts = 0;
    // The loose pattern finds each script tag and the strict one must then match it, so an inline
    // script fails here instead of going unnoticed.
    for (std::sregex_iterator it(page->begin(), page->end(), script_tag), end; it != end; ++it) {
        ++scripts;
        std::smatch m;
        // The tag needs a named string: the match refers into it, and regex_search does not accept
        // a temporary together with a match object.
        std::string tag = it->str();
        ASSERT_TRUE(std::regex_search(tag, m, entry)) << "not a module entry: " << tag;
        wanted.insert("/" + m[1].str());
    }
    EXPECT_EQ(scripts, 1);

    // Only imports written with single quotes, a leading ./ and a name of lower-case letters and
    // underscores are followed.
    const std::regex import_from(R"re(\bfrom '\./([a-z_]+\.js)')re");
    std::set<std::string> seen;
    while (!wanted.empty()) {
        std::string key = *wanted.begin();
        wanted.erase(wanted.begin());
        // Modules may import each other, so one already seen is skipped. If a imports b and b
        // imports a, the second a is dropped here and the loop ends.
        if (!seen.insert(key).second) continue;
        auto module = lookup(key);
        // The key comes from the page or from a module's import, so a miss means the running page
        // would ask for something the table does not hold.
        ASSERT_TRUE(module.has_value()) << key << " is imported but not in the table";
        EXPECT_EQ(type_of(key), "text/javascript") << key;
        for (std::sregex_iterator it(module->begin(), module->end(), import_from), end; it != end; ++it)
            wanted.insert("/" + (*it)[1].str());
    }
    EXPECT_TRUE(seen.contains("/host_constants.js"));
    // Nothing in the table that the page never loads.
    for (const auto& a : stored_assets()) {
        if (std::string(a.content_type) == "text/javascript") {
            EXPECT_TRUE(seen.contains(a.key)) << a.key;
        }
    }
}

// The page's own scripts only: no inline script, no eval, nothing from elsewhere.
TEST(AssetTable, PageAllowsItsOwnScriptsOnly) {
    auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*page, m,
                                  std::regex(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]*)">)re")));
    // Copied out because the same match object is used again below, this time on the policy.
    std::string policy = m[1].str();
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    ASSERT_TRUE(std::regex_search(policy, m, std::regex("script-src ([^;]*)")));
    // The whole source list must equal 'self', so adding any further source fails the test.
    EXPECT_EQ(m[1].str(), "'self'");
    // The policy is in force before any script: it comes first in the head.
    EXPECT_LT(page->find("Content-Security-Policy"), page->find("<script"));
}

// The constants the page shares with the host are the host's own, and the
// build left no placeholder behind.
TEST(AssetTable, PageSharesTheHostsConstants) {
    auto page = lookup("/index.html");
    auto constants = lookup("/host_constants.js");
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(constants.has_value());
    // Searches for the common prefix of the placeholders, so one that was never replaced is caught
    // whatever its full name.
    EXPECT_EQ(page->find("__ORLINEX_"), std::string::npos);
    EXPECT_NE(page->find(std::string("connect-src 'self' blob: ") + ORLINEX_EXPECTED_API_ORIGIN), std::string::npos);
    // Looks for a whole export statement, so a changed name, quote style or spacing fails as well
    // as a changed value.
    auto has = [&](const std::string& line) { return constants->find(line) != std::string::npos; };
    EXPECT_TRUE(has(std::string("export const API_BASE = '") + ORLINEX_EXPECTED_API_BASE + "';")) << *constants;
    EXPECT_TRUE(has(std::string("export const SOURCE_PATH = '") + orlinex::config::kSourcePath + "';")) << *constants;
    EXPECT_TRUE(
        has(std::string("export const SOURCE_UNREADABLE = '") + std::string(orlinex::host::kSourceUnreadable) + "';"))
        << *constants;
}

struct PathCase {
    const char* path;
    const char* key;  // the asset it answers with
    const char* content_type;
};

class ServePath : public testing::TestWithParam<PathCase> {};

TEST_P(ServePath, AnswersWithTheRightAsset) {
    // Binds copies of the row's three pointers, in the order the struct declares them.
    auto [path, key, type] = GetParam();
    auto response = serve(path);
    EXPECT_EQ(response.content_type, type);
    // The key must be in the table, as the result of lookup is dereferenced without a check.
    EXPECT_EQ(response.body, *lookup(key));
}

// A query or fragment is cut off before the key is looked up, so /logo.png?v=2 finds /logo.png.
// Case counts: /LOGO.PNG matches no key and gets the page, like any unknown path.
INSTANTIATE_TEST_SUITE_P(Paths, ServePath,
                         testing::Values(PathCase{"", "/index.html", "text/html"},
                                         PathCase{"/", "/index.html", "text/html"},
                                         PathCase{"/index.html", "/index.html", "text/html"},
                                         PathCase{"/logo.png", "/logo.png", "image/png"},
                                         PathCase{"/logo.png?v=2", "/logo.png", "image/png"},
                                         PathCase{"/logo.png#top", "/logo.png", "image/png"},
                                         PathCase{"/main.js", "/main.js", "text/javascript"},
                                         PathCase{"/host_constants.js?x", "/host_constants.js", "text/javascript"},
                                         PathCase{"/LOGO.PNG", "/index.html", "text/html"},
                                         PathCase{"/nothing/here.js", "/index.html", "text/html"},
                                         PathCase{"/index.html?x=1", "/index.html", "text/html"}));

}  // namespace
