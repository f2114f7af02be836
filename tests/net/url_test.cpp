/*
 * Checks URL parsing with a table of inputs and two small tests of what a parsed URL offers. Each
 * row pairs an input with the normal form it must be written back in and with its host; a null
 * normal form marks input that must be refused. Rows are named by position, so a row inserted in
 * the middle renames those after it.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace orlinex::net {
namespace {

struct UrlCase {
    const char* input;
    const char* written;  // nullptr: not an absolute URL
    // Keeps the brackets of an IPv6 address, as in [::1], and is empty for a URL without a host,
    // such as mailto:. It is not compared for refused rows.
    const char* host;
};

// GoogleTest finds this overload by argument-dependent lookup. It prints the input with its
// control characters escaped, where the default would dump the struct's pointers as bytes.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.input));
}

class UrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, ParsesAndWritesBack) {
    const UrlCase& c = GetParam();
    auto url = parse_url(c.input);
    if (c.written == nullptr) {
        // The message may dereference url because it is evaluated only when the expectation fails,
        // which is when a value exists.
        EXPECT_FALSE(url.has_value()) << "accepted as " << url->text;
        return;
    }
    // ASSERT ends the test here, since the next lines dereference the optional.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->text, c.written);
    EXPECT_EQ(url->host, c.host);
}

// Ports are compared as numbers and against the scheme's own default: 0443 under http becomes 443
// and stays, while 443 under https is dropped. 65536 is one past the largest port. Escapes already
// in the input keep their spelling, so %7e is not decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlTest,
    testing::Values(
        // Normal form: lower-case scheme and host, default port dropped, "/" for an empty path.
        UrlCase{"https://api.orlinex.com/v1/usage", "https://api.orlinex.com/v1/usage", "api.orlinex.com"},
        UrlCase{"HTTPS://API.Orlinex.COM", "https://api.orlinex.com/", "api.orlinex.com"},
        UrlCase{"http://example.com:80/a", "http://example.com/a", "example.com"},
        UrlCase{"https://example.com:443?q", "https://example.com/?q", "example.com"},
        UrlCase{"http://example.com:0443/", "http://example.com:443/", "example.com"},
        UrlCase{"https://127.0.0.1:18765/v1/images", "https://127.0.0.1:18765/v1/images", "127.0.0.1"},
        UrlCase{"http://[::1]:8080/x", "http://[::1]:8080/x", "[::1]"},
        UrlCase{"http://u:p@h.example/", "http://u:p@h.example/", "h.example"},
        UrlCase{"http://example.com:/x", "http://example.com/x", "example.com"},
        // Path, query and fragment are kept, with unsafe bytes percent-encoded.
        UrlCase{"http://h/a b/\xc3\xa9?x=1 2#frag ment", "http://h/a%20b/%C3%A9?x=1%202#frag%20ment", "h"},
        UrlCase{"http://h/a/./b/../c", "http://h/a/c", "h"}, UrlCase{"http://h/%7e?a=%41", "http://h/%7e?a=%41", "h"},
        UrlCase{"http:\\\\h\\a\\b", "http://h/a/b", "h"}, UrlCase{"http:h/x", "http://h/x", "h"},
        UrlCase{"  http://h/x \n", "http://h/x", "h"}, UrlCase{"http://h/x\ty", "http://h/xy", "h"},
        // Other schemes parse, so their failure can quote them.
        UrlCase{"FTP://Example.COM:21/file", "ftp://example.com/file", "example.com"},
        UrlCase{"mailto:someone@example.com", "mailto:someone@example.com", ""},
        UrlCase{"file:///etc/passwd", "file:///etc/passwd", ""},
        UrlCase{"data:text/plain,hi", "data:text/plain,hi", ""},
        // Not absolute URLs.
        UrlCase{"", nullptr, ""}, UrlCase{"/v1/usage", nullptr, ""}, UrlCase{"api.orlinex.com/v1", nullptr, ""},
        UrlCase{"://h/", nullptr, ""}, UrlCase{"1http://h/", nullptr, ""}, UrlCase{"http://", nullptr, ""},
        UrlCase{"https:///", nullptr, ""}, UrlCase{"http://exa mple.com/", nullptr, ""},
        UrlCase{"http://h:65536/", nullptr, ""}, UrlCase{"http://h:8x/", nullptr, ""},
        UrlCase{"http://[::1/", nullptr, ""}, UrlCase{"http://user@/", nullptr, ""},
        UrlCase{"http://a<b/", nullptr, ""}, UrlCase{"http://%20/", nullptr, ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return "case" + std::to_string(info.index); });

TEST(UrlOrigin, SchemeHostAndPortMustAllAgree) {
    auto a = parse_url("http://h:8080/a");
    // Letter case, path and query differ here and must not count; each later line changes just one
    // of scheme, port and host.
    EXPECT_TRUE(a->same_origin(*parse_url("HTTP://H:8080/b?c")));
    EXPECT_FALSE(a->same_origin(*parse_url("https://h:8080/a")));
    EXPECT_FALSE(a->same_origin(*parse_url("http://h:8081/a")));
    EXPECT_FALSE(a->same_origin(*parse_url("http://localhost:8080/a")));
}

TEST(UrlFragment, IsNeverPartOfWhatIsSent) {
    auto url = parse_url("http://h/p?q#f");
    EXPECT_EQ(url->without_fragment, "http://h/p?q");
    EXPECT_EQ(url->text, "http://h/p?q#f");
}

}  // namespace
}  // namespace orlinex::net
