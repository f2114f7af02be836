// upload_image against the fake cloud service on loopback.
#include <gtest/gtest.h>

#include "support.h"

namespace orlinex::net::test {
namespace {

using nlohmann::json;

// Hex lets JSON carry any bytes to the service. A raw "\xff" in a JSON string would make dump()
// throw.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Each test has its own Runtime but shares the one service process, so SetUp() resets the service
// first. The tests that expect no uploads at all depend on that reset.
class UploadTest : public testing::Test {
protected:
    void SetUp() override { control(runtime, "reset"); }

    Runtime runtime{test_options()};
    // Binding this reference starts the service if no earlier test did, before SetUp() sends its
    // first request.
    const std::string& base = FakeCloud::http();

    // Each call asks the service for a new token. That goes through control(), so it does not
    // disturb what last_upload() and uploads_seen() find.
    UploadRequest request(std::vector<std::uint8_t> bytes = {'G', 'I', 'F'}, std::string filename = "a.gif",
                          std::string mime = "image/gif") {
        return UploadRequest{std::move(bytes), std::move(filename), std::move(mime), session_token(runtime), base};
    }

    // The last upload request the service saw.
    json last_upload() {
        json all = seen_requests(runtime);
        // Records are oldest first, so the search runs backwards. It compares only the end of the
        // path, because some tests put a prefix before "/v1/images".
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)["path"].get<std::string>().ends_with("/v1/images")) return *it;
        ADD_FAILURE() << "no upload was seen";
        return json::object();
    }

    std::size_t uploads_seen() {
        std::size_t n = 0;
        for (const auto& r : seen_requests(runtime))
            if (r["path"].get<std::string>().ends_with("/v1/images")) ++n;
        return n;
    }
};

TEST_F(UploadTest, SendsTheFormByteForByte) {
    struct Case {
        std::string filename;
        std::string escaped;  // as it must appear between the quotes
        std::vector<std::uint8_t> bytes;
    };
    // All 256 byte values, then text that looks like a delimiter and like the end of the part
    // headers: 264 bytes that must arrive unchanged.
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<std::uint8_t>(i));
    for (const char* s : {"\r\n--", "\r\n\r\n"}) binary.insert(binary.end(), s, s + std::strlen(s));
    // The table also covers an empty file and an empty file name; both are sent, not refused.
    for (const auto& c :
         std::vector<Case>{{"photo.png", "photo.png", {0x89, 'P', 'N', 'G'}},
                           {"a\"b\\c\rd\ne.png", "a\\\"b\\\\c\\\rd\\\ne.png", binary},
                           {"\xe5\x9b\xbe\xe7\x89\x87 \xc3\xbc%41.jpg", "\xe5\x9b\xbe\xe7\x89\x87 \xc3\xbc%41.jpg", {}},
                           {"", "", {'x'}}}) {
        auto key = session_token(runtime);
        // The media type is given in mixed case, while the form must carry "image/png".
        auto r = upload(runtime, UploadRequest{c.bytes, c.filename, "image/PNG", key, base});
        ASSERT_TRUE(r.ok()) << r.error();

        json seen = last_upload();
        EXPECT_EQ(seen["method"], "POST");
        EXPECT_EQ(seen["path"], "/v1/images");
        EXPECT_EQ(header(seen, "Authorization"), "Bearer " + key);
        EXPECT_EQ(header(seen, "Accept"), "*/*");
        // Without this header the client does not ask for an interim answer before it sends the
        // body.
        EXPECT_EQ(header(seen, "Expect"), std::nullopt);
        std::string content_type = header(seen, "Content-Type").value_or("");
        const std::string prefix = "multipart/form-data; boundary=";
        ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
        std::string boundary = content_type.substr(prefix.size());
        ASSERT_TRUE(is_boundary(boundary)) << content_type;

        // The boundary differs for each upload, so the expected body is built from the one in the
        // Content-Type header. This also proves that header and body use the same boundary.
        std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                               c.escaped + "\"\r\nContent-Type: image/png\r\n\r\n";
        expected.append(c.bytes.begin(), c.bytes.end());
        expected += "\r\n--" + boundary + "--\r\n";
        // The record holds the body in base64 because JSON strings cannot carry arbitrary bytes.
        std::string body = base64_decode(seen["body_base64"].get<std::string>());
        EXPECT_EQ(body, expected);
        // The length is checked against the bytes that arrived, so it covers the frame as well as
        // the file.
        EXPECT_EQ(header(seen, "Content-Length"), std::to_string(body.size()));

        // The service reads the escaped name back as it was given.
        auto listed = fetch(runtime, "GET", base + "/_control/uploads");
        ASSERT_TRUE(listed.ok());
        EXPECT_EQ(json::parse(listed->body)["uploads"].back()["filename"], c.filename);
    }
}

TEST_F(UploadTest, TheServiceStoresTheFileAndServesItsLink) {
    auto r = upload(runtime, request({'h', 'i', '!'}, "note.txt", "Text/Plain; charset=utf-8"));
    ASSERT_TRUE(r.ok()) << r.error();
    json answer = json::parse(*r);
    std::string link = answer["url"];
    // No bearer is passed here, so the link has to work without a token.
    auto served = fetch(runtime, "GET", link);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "hi!");

    auto listed = fetch(runtime, "GET", base + "/_control/uploads");
    json stored = json::parse(listed->body)["uploads"].back();
    EXPECT_EQ(stored["filename"], "note.txt");
    // The type was given as "Text/Plain", so this shows that the lower-cased form is what gets
    // sent.
    EXPECT_EQ(stored["content_type"], "text/plain; charset=utf-8");
    EXPECT_EQ(stored["size"], 3);
}

// The same fixed text is expected for each bad type, with no URL in it. The count at the end shows
// that the refusal happens in the client and not in the service.
TEST_F(UploadTest, RefusesABadMediaTypeBeforeAnythingIsSent) {
    for (const char* mime : {"", "png", "image/", "/png", "image png", "image/png x", "image/png\r\nX: 1"}) {
        auto r = upload(runtime, request({1}, "a.png", mime));
        ASSERT_FALSE(r.ok()) << mime;
        EXPECT_EQ(r.error(), "builder error");
    }
    EXPECT_EQ(uploads_seen(), 0u);
}

TEST_F(UploadTest, AcceptsTheFallbackAndWildcardTypes) {
    for (const char* mime : {"application/octet-stream", "*/*"}) {
        auto r = upload(runtime, request({1}, "a.bin", mime));
        ASSERT_TRUE(r.ok()) << mime << ": " << r.error();
    }
}

// With "///" left in place the path would be "////v1/images"; all three forms must give the same
// path.
TEST_F(UploadTest, StripsTrailingSlashesFromTheBase) {
    for (const char* slashes : {"", "/", "///"}) {
        UploadRequest req = request();
        req.api_base = base + slashes;
        auto r = upload(runtime, std::move(req));
        ASSERT_TRUE(r.ok()) << slashes << ": " << r.error();
        EXPECT_EQ(last_upload()["path"], "/v1/images");
    }
}

// Nothing is left of "" and "///" once slashes are stripped, and a bare host has no scheme, so no
// URL can be named in the message. The ftp address does parse, so its message shows the URL with
// the host in lower case and the path appended. The two bad keys hold control characters that a
// header value may not contain.
TEST_F(UploadTest, RefusesBasesAndKeysThatCannotMakeARequest) {
    struct Case {
        std::string api_base;
        std::string api_key;
        std::string text;
    };
    std::string key = session_token(runtime);
    for (const auto& c :
         std::vector<Case>{{"", key, "builder error"},
                           {"///", key, "builder error"},
                           {"api.orlinex.com", key, "builder error"},
                           {"ftp://Files.Example/", key, "builder error for url (ftp://files.example/v1/images)"},
                           {base, "a\nb", "builder error"},
                           {base, "tok\x7f", "builder error"}}) {
        UploadRequest req = request();
        req.api_base = c.api_base;
        req.api_key = c.api_key;
        auto r = upload(runtime, std::move(req));
        ASSERT_FALSE(r.ok()) << c.api_base;
        EXPECT_EQ(r.error(), c.text);
    }
    EXPECT_EQ(uploads_seen(), 0u);
}

// An empty key, unlike one with control characters, is not refused by the client. It is sent as
// "Bearer " with the trailing space, and the failure text is the service's own code.
TEST_F(UploadTest, SendsAnEmptyKeyAsABareBearer) {
    UploadRequest req = request();
    req.api_key = "";
    auto r = upload(runtime, std::move(req));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unauthorized");
    EXPECT_EQ(header(last_upload(), "Authorization"), "Bearer ");
}

// The body is parsed whatever the status is, so an HTML page with 502 is a decoding error. With a
// success status, any JSON value is the result, even a plain number. Otherwise the failure text is
// error.code if that is a string, and "upload_failed" if it is absent or of another type.
TEST_F(UploadTest, JudgesTheAnswer) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string expected;  // the result (as JSON) or the failure text
    };
    // Valid JSON, but nested 5000 levels deep; it must be refused as undecodable and not exhaust
    // the stack.
    std::string deep = std::string(5000, '[') + std::string(5000, ']');
    for (const auto& c :
         std::vector<Case>{{201, R"({"url":"http://127.0.0.1/i/1","id":"x","n":[1,2.5,null,true]})", true,
                            R"({"id":"x","n":[1,2.5,null,true],"url":"http://127.0.0.1/i/1"})"},
                           {200, "  [1, \"\\u00e9\", {}]  ", true, "[1,\"\xc3\xa9\",{}]"},
                           {202, "42", true, "42"},
                           {201, R"({"id":"no link"})", true, R"({"id":"no link"})"},
                           {201, R"j({"url":"javascript:alert(1)"})j", true, R"j({"url":"javascript:alert(1)"})j"},
                           {200, "", false, "error decoding response body"},
                           {200, "not json", false, "error decoding response body"},
                           {200, "{\"a\":\"\xff\"}", false, "error decoding response body"},
                           {200, deep, false, "error decoding response body"},
                           {403, R"({"error":{"code":"quota_exceeded","message":"full"}})", false, "quota_exceeded"},
                           {401, R"({"error":{"code":"unauthorized"}})", false, "unauthorized"},
                           {422, R"({"error":{"code":"line one\nline two"}})", false, "line one\nline two"},
                           {403, R"({"error":{"code":7}})", false, "upload_failed"},
                           {403, R"({"error":"quota_exceeded"})", false, "upload_failed"},
                           {400, R"({"message":"bad"})", false, "upload_failed"},
                           {500, "[1]", false, "upload_failed"},
                           {302, "{}", false, "upload_failed"},
                           {502, "<html><body>Bad Gateway</body></html>", false, "error decoding response body"}}) {
        // A count of 1 scripts only the next upload, so each case sets its own answer and leaves
        // nothing behind for the following one.
        control(runtime, "upload", {{"count", 1}, {"raw", {{"status", c.status}, {"body_hex", hex(c.body)}}}});
        auto r = upload(runtime, request());
        // The body is cut to 80 characters to keep the nested case out of the log. The message
        // reads the value or the error depending on which one the result holds.
        ASSERT_EQ(r.ok(), c.ok) << c.status << " " << c.body.substr(0, 80) << ": " << (r.ok() ? *r : r.error());
        // Successful results are compared as parsed JSON, so key order and spacing do not matter;
        // failure texts must match exactly.
        if (c.ok)
            EXPECT_EQ(json::parse(*r), json::parse(c.expected));
        else
            EXPECT_EQ(r.error(), c.expected);
    }
}

TEST_F(UploadTest, FailsWithTheServiceCodeForScriptedFailures) {
    control(runtime, "upload", {{"count", 2}, {"status", 403}, {"code", "quota_exceeded"}});
    for (int i = 0; i < 2; ++i) {
        auto r = upload(runtime, request());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "quota_exceeded");
    }
    // The script covered two uploads, so the third one succeeds, and earlier failures leave
    // nothing in the Runtime that blocks it.
    EXPECT_TRUE(upload(runtime, request()).ok());
}

TEST_F(UploadTest, ReportsFailuresBelowHttpWithTheUploadUrl) {
    // test_options() does not name the self-signed certificate of the service, so the connection
    // fails before any HTTP answer. The message shows the URL without a doubled slash, although
    // the base ends in one.
    auto https = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "k", FakeCloud::https() + "/"});
    ASSERT_FALSE(https.ok());
    EXPECT_EQ(https.error(), "error sending request for url (" + FakeCloud::https() + "/v1/images)");

    // Nothing listens on this port, so the failure comes from the connection itself, yet the text
    // has the same form as for https.
    std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    auto refused = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "k", closed});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "error sending request for url (" + closed + "/v1/images)");

    // Here an answer has begun and then breaks off, so the text speaks of reading the body and not
    // of sending the request.
    std::string broken = base + "/_test/broken";
    auto cut = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "k", broken});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "error reading response body for url (" + broken + "/v1/images)");
}

// Status 307 requires the same method and body at the new address. The target is percent-encoded
// so that its ":" and "/" stay inside the location parameter, and the appended path ends up as the
// value of x.
TEST_F(UploadTest, ARedirectedUploadKeepsItsFormOn307) {
    std::string target = base + "/_test/goto?status=307&location=" + percent_encode(base + "/v1/images") + "&x=";
    // The base must end where "/v1/images" is appended, so the query swallows it.
    auto r = upload(runtime, UploadRequest{{7, 7}, "r.png", "image/png", session_token(runtime), target});
    ASSERT_TRUE(r.ok()) << r.error();
    // Two bytes were sent, so a size of 2 shows that the form was sent again in full after the
    // redirect.
    EXPECT_EQ(json::parse(*r)["size"], 2);
}

}  // namespace
}  // namespace orlinex::net::test
