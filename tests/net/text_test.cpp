/*
 * Checks the text rules of the client with tables of inputs and expected results: methods, media
 * types, header values, UTF-8 repair and the multipart frame. Each test calls the functions
 * directly and needs no order or shared state. Only is_boundary comes from the test helpers, so
 * these tests do not start the fake service.
 */
#include "net/text.h"

#include <gtest/gtest.h>

#include <set>

#include "net/multipart.h"
#include "support.h"

namespace orlinex::net {
namespace {

// Upper-casing comes before the token check, so a name with letters outside ASCII can still become
// a valid method. The mapping may turn one letter into two, as sharp s does into "SS".
TEST(Method, IsUpperCasedWithFullUnicodeMapping) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Two literals are split after a hex escape because the escape takes in every hex digit that
    // follows; an "e" right after "\x9f" would become part of the number.
    for (auto c : {Case{"get", "GET"}, Case{"Post", "POST"}, Case{"patch", "PATCH"}, Case{"GET", "GET"},
                   Case{"m-search", "M-SEARCH"}, Case{"x!#$%&'*+.^_`|~9", "X!#$%&'*+.^_`|~9"},
                   // Letters outside ASCII whose capitals are ASCII letters.
                   Case{"stra\xc3\x9f"
                        "e",
                        "STRASSE"},
                   Case{"\xc5\xbf"
                        "et",
                        "SET"},
                   Case{"propf\xc4\xb1nd", "PROPFIND"}}) {
        auto method = normalise_method(c.in);
        ASSERT_TRUE(method.has_value()) << c.in;
        EXPECT_EQ(*method, c.out);
    }
}

// The accented letters here have capitals outside ASCII, so upper-casing does not rescue them. The
// case with a zero byte needs its explicit length; as a plain literal it would end after "G", a
// valid method.
TEST(Method, RefusesWhatIsNotATokenAfterUpperCasing) {
    for (std::string_view bad :
         std::vector<std::string_view>{"", "GE T", " GET", "GET\n", "G\tET", "(GET)", "GET/1", "\xc3\xa9t\xc3\xa9",
                                       "\xff", "a\"b", "a,b", "a:b", "a@b", std::string_view("G\0T", 3)})
        EXPECT_FALSE(normalise_method(bad).has_value()) << bad;
}

// Only the part before the parameters changes case. "Charset=UTF-8", spaces and quoted text come
// back byte for byte, since parameter values may depend on case.
TEST(MediaType, LowerCasesTypeAndSubtypeAndKeepsParameters) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (auto c :
         {Case{"image/png", "image/png"}, Case{"image/JPEG", "image/jpeg"},
          Case{"Application/Octet-Stream", "application/octet-stream"}, Case{"*/*", "*/*"},
          Case{"image/svg+xml", "image/svg+xml"}, Case{"Text/Plain; Charset=UTF-8", "text/plain; Charset=UTF-8"},
          Case{"text/plain;a=b ;c=\"d; e\\\"\"", "text/plain;a=b ;c=\"d; e\\\"\""},
          Case{"text/plain;", "text/plain;"}}) {
        auto mime = normalise_media_type(c.in);
        ASSERT_TRUE(mime.has_value()) << c.in;
        EXPECT_EQ(*mime, c.out);
    }
    // A bare semicolon passes above, but a parameter without "=" or with an open quote does not.
    // Line breaks must be refused, or a media type could add a header line of its own.
    for (const char* bad :
         {"", "png", "image", "image/", "/png", "image/png extra", "image png", "image/png/x", " image/png",
          "image/png\r\nX-Evil: 1", "image/png; a", "image/png; a=\"open", "image/p\xc3\xa9"})
        EXPECT_FALSE(normalise_media_type(bad).has_value()) << bad;
}

TEST(HeaderValue, RefusesControlCharactersButTab) {
    EXPECT_TRUE(is_header_value(""));
    EXPECT_TRUE(is_header_value("tok\ten \xc3\xa9"));
    for (std::string_view bad :
         std::vector<std::string_view>{"a\nb", "a\rb", "a\x01", "\x7f", "\x1f", std::string_view("a\0b", 3)})
        EXPECT_FALSE(is_header_value(bad));
}

// A prefix that could still have become a valid character counts as one subpart, so "\xe2\x82"
// gives one replacement. In "\xe0\x80\xaf" the second byte can never follow the first, so each of
// the three bytes gets its own.
TEST(Utf8, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
    // U+FFFD in UTF-8.
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        std::string in;
        std::string out;
    };
    for (const auto& c :
         std::vector<Case>{{"plain", "plain"},
                           {"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},
                           {std::string("a\0b", 3), std::string("a\0b", 3)},
                           {"caf\xe9", "caf" + r},  // Latin-1 is not converted
                           {"\xc3(", r + "("},      // lead byte without its continuation
                           {"\x80\xbf", r + r},     // lone continuation bytes
                           {"\xe2\x82", r},         // truncated three-byte sequence: one U+FFFD
                           {"\xe2\x82x", r + "x"},
                           {"\xf0\x9f\x98", r},  // truncated four-byte sequence
                           {"\xc0\xaf", r + r},  // overlong encodings
                           {"\xe0\x80\xaf", r + r + r},
                           {"\xed\xa0\x80", r + r + r},          // a surrogate
                           {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
                           {"\xff\xfe", r + r},
                           {"ok\xe4\xb8", "ok" + r}}) {
        // PrintToString escapes the raw bytes, which keeps a failure message readable.
        EXPECT_EQ(repair_utf8(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(Boundary, IsFourGroupsOfSixteenHexDigitsAndFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto boundary = make_boundary();
        ASSERT_TRUE(boundary.ok());
        // Four groups of 16 digits and three dashes make 67.
        EXPECT_EQ(boundary->size(), 67u);
        EXPECT_TRUE(test::is_boundary(*boundary)) << *boundary;
        seen.insert(*boundary);
    }
    // The set drops duplicates, so a boundary that came up twice would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Form, EscapesTheFileNameAndFramesTheContent) {
    // Quote, backslash, carriage return and line feed each get a backslash in front and stay in
    // place themselves. Percent signs and bytes outside ASCII pass unchanged.
    EXPECT_EQ(escape_filename("a\"b\\c\rd\ne.png"), "a\\\"b\\\\c\\\rd\\\ne.png");
    EXPECT_EQ(escape_filename("\xe5\x9b\xbe%20.png"), "\xe5\x9b\xbe%20.png");

    // The content starts like a delimiter line and holds a zero byte, which shows that it is
    // copied raw and by length.
    const std::vector<std::uint8_t> content{'\r', '\n', '-', '-', 0, 255};
    std::string body = build_form("B", "x\".png", "image/png", content);
    std::string expected =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"x\\\".png\"\r\n"
        "Content-Type: image/png\r\n\r\n";
    expected.append(content.begin(), content.end());
    // The line break before the closing delimiter belongs to the frame and not to the file.
    expected += "\r\n--B--\r\n";
    EXPECT_EQ(body, expected);
}

}  // namespace
}  // namespace orlinex::net
