#include <gtest/gtest.h>

#include "assets/asset_table.h"

using orlinex::assets::lookup;
using orlinex::assets::serve;

namespace {

TEST(AssetTable, HoldsThePageAndTheLogo) {
    auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("<html lang=\"zh-CN\">"), std::string::npos);
    auto logo = lookup("/logo.png");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(AssetTable, KeysAreComparedExactly) {
    EXPECT_FALSE(lookup("/Index.html").has_value());
    EXPECT_FALSE(lookup("index.html").has_value());
    EXPECT_FALSE(lookup("/logo.png?x").has_value());
}

TEST(AssetTable, PageCarriesTheConfiguredApiBase) {
    auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->find("__ORLINEX_API_BASE__"), std::string::npos);
}

struct PathCase {
    const char* path;
    const char* content_type;
};

class ServePath : public testing::TestWithParam<PathCase> {};

TEST_P(ServePath, AnswersWithTheRightAsset) {
    auto [path, type] = GetParam();
    auto response = serve(path);
    EXPECT_EQ(response.content_type, type);
    EXPECT_EQ(response.body, *lookup(std::string(type) == "image/png" ? "/logo.png" : "/index.html"));
}

INSTANTIATE_TEST_SUITE_P(Paths, ServePath,
                         testing::Values(PathCase{"", "text/html"}, PathCase{"/", "text/html"},
                                         PathCase{"/index.html", "text/html"}, PathCase{"/logo.png", "image/png"},
                                         PathCase{"/logo.png?v=2", "image/png"}, PathCase{"/logo.png#top", "image/png"},
                                         PathCase{"/LOGO.PNG", "text/html"}, PathCase{"/nothing/here.js", "text/html"},
                                         PathCase{"/index.html?x=1", "text/html"}));

}  // namespace
