// api_fetch against the fake cloud service on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "net/ca_bundle.h"
#include "support.h"

namespace orlinex::net::test {
namespace {

using nlohmann::json;

// These tests flip no switches on the service, so unlike the fixture for the switches this one
// needs no reset. Tests that need other roots build a second runtime next to this one.
class FetchTest : public testing::Test {
protected:
    Runtime runtime{test_options()};
    const std::string& base = FakeCloud::http();

    // Sends one request to the echo endpoint and returns what it saw.
    json echo(const std::string& method, std::optional<std::string> body, std::optional<std::string> bearer) {
        auto r = fetch(runtime, method, base + "/_test/echo", std::move(body), std::move(bearer));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        // After a failed call the empty object lets the caller go on: a lookup such as ["method"]
        // gives null, so its comparison fails.
        if (!r) return json::object();
        EXPECT_EQ(r->status, 200);
        return json::parse(r->body);
    }
};

// An HTTP error status counts as a successful call here; r.ok() is false only when no usable
// answer was obtained. Callers must therefore check the status themselves.
TEST_F(FetchTest, ReturnsAnyStatusWithItsBodyUnjudged) {
    struct Case {
        int status;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{{200, "{\"ok\":true}"},
                                           {201, ""},
                                           {401, "{\"error\":{\"code\":\"unauthorized\"}}"},
                                           {404, "not here"},
                                           {500, "<html>oops</html>"}}) {
        // The bodies hold quotes, braces and slashes, so they are percent-encoded to pass through
        // the query string unchanged.
        auto r = fetch(runtime, "GET",
                       base + "/_test/status/" + std::to_string(c.status) + "?body=" + percent_encode(c.body));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST_F(FetchTest, SendsTheMethodUpperCased) {
    struct Case {
        const char* given;
        const char* sent;
    };
    // The last case needs full Unicode upper-casing: the sharp s becomes SS, so the name grows by
    // a letter and ends up as plain ASCII. Its literal is split because the following "e" would
    // otherwise be read as part of the hex escape.
    for (auto c : {Case{"get", "GET"}, Case{"Get", "GET"}, Case{"GET", "GET"}, Case{"patch", "PATCH"},
                   Case{"delete", "DELETE"}, Case{"put", "PUT"}, Case{"post", "POST"},
                   Case{"stra\xc3\x9f"
                        "e",
                        "STRASSE"}}) {
        EXPECT_EQ(echo(c.given, std::nullopt, std::nullopt)["method"], c.sent) << c.given;
    }
}

// An answer to HEAD has no body even when its headers announce a length, so a client that waited
// for those bytes would hang. The lower-case method shows that HEAD is recognised after
// upper-casing.
TEST_F(FetchTest, HeadReturnsTheStatusWithoutWaitingForABody) {
    auto r = fetch(runtime, "head", base + "/_test/status/204");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 204);
    EXPECT_EQ(r->body, "");
}

TEST_F(FetchTest, RefusesABadMethodBeforeAnythingIsSent) {
    auto before = seen_requests(runtime).size();
    // A space or a line break would corrupt the request line, and parentheses are not allowed in a
    // method name. The accented letter stays outside ASCII when upper-cased, so it is refused,
    // while the sharp s in the test above turns into letters that pass.
    for (const char* method : {"", "GE T", "GET\r\n", "(GET)", "\xc3\xa9"}) {
        auto r = fetch(runtime, method, base + "/_test/echo");
        ASSERT_FALSE(r.ok()) << method;
        EXPECT_EQ(r.error(), "invalid HTTP method");
    }
    // The method is checked before the URL.
    auto r = fetch(runtime, "", "not a url");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid HTTP method");
    // An unchanged count on the server shows that the refusals happened in the client.
    EXPECT_EQ(seen_requests(runtime).size(), before);
}

TEST_F(FetchTest, BodyAndBearerAreSentExactlyWhenGiven) {
    struct Case {
        std::optional<std::string> body;
        std::optional<std::string> bearer;
    };
    // The second case separates empty from absent: an empty body still gets a Content-Type and a
    // Content-Length of 0, and an empty bearer still gets an Authorization header. The 3 MiB body
    // is there because libcurl adds an Expect header to large uploads by default, which the check
    // below rules out.
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt},
                                           {"", ""},
                                           {"{\"email\":\"a@b.c\"}", "sess_123"},
                                           {"not json at all {", "tok\ten \xc3\xa9"},
                                           {std::string(3 << 20, 'x'), std::nullopt}}) {
        // GET is included because a body given with it must be sent as well, not dropped.
        for (const char* method : {"POST", "GET"}) {
            json seen = echo(method, c.body, c.bearer);
            EXPECT_EQ(seen["method"], method);
            EXPECT_EQ(header(seen, "Accept"), "*/*");
            EXPECT_EQ(header(seen, "User-Agent"), std::nullopt);
            EXPECT_EQ(header(seen, "Accept-Encoding"), std::nullopt);
            EXPECT_EQ(header(seen, "Expect"), std::nullopt);
            if (c.body) {
                EXPECT_EQ(header(seen, "Content-Type"), "application/json");
                // An exact length also shows that the body was not sent in chunks of unannounced
                // total size.
                EXPECT_EQ(header(seen, "Content-Length"), std::to_string(c.body->size()));
                // The service reports the body in base64, so that bytes which are not valid JSON
                // text can be compared exactly.
                EXPECT_EQ(base64_decode(seen["body_base64"].get<std::string>()), *c.body);
            } else {
                EXPECT_EQ(header(seen, "Content-Type"), std::nullopt);
                // Without a body even a POST carries no length header, not a length of 0.
                EXPECT_EQ(header(seen, "Content-Length"), std::nullopt);
                EXPECT_EQ(seen["body_base64"], "");
            }
            if (c.bearer)
                EXPECT_EQ(header(seen, "Authorization"), "Bearer " + *c.bearer);
            else
                EXPECT_EQ(header(seen, "Authorization"), std::nullopt);
        }
    }
}

TEST_F(FetchTest, RefusesUrlsThatCannotBeFetchedWithBuilderErrors) {
    struct Case {
        std::string url;
        std::string text;
    };
    // The text depends on how far the URL gets. One that can't be parsed, such as a path without a
    // host or port 99999, which is above 65535, gives the bare message. One that parses but has a
    // scheme that can't be fetched is named in its normalised form, so Example.COM appears as
    // example.com.
    for (const auto& c :
         std::vector<Case>{{"/v1/usage", "builder error"},
                           {"", "builder error"},
                           {"api.orlinex.com/v1/usage", "builder error"},
                           {"http://", "builder error"},
                           {"http://exa mple.com/", "builder error"},
                           {"http://127.0.0.1:99999/", "builder error"},
                           {"ftp://Example.COM/a", "builder error for url (ftp://example.com/a)"},
                           {"mailto:someone@example.com", "builder error for url (mailto:someone@example.com)"},
                           {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"}}) {
        auto r = fetch(runtime, "GET", c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.error(), c.text);
    }
}

TEST_F(FetchTest, RefusesABearerThatCannotBeAHeaderValue) {
    // Line breaks would start a new header, and the other two are control characters. A tab and
    // bytes above 0x7f are accepted, as the bearer with both in the test of bodies and bearers
    // shows.
    for (const char* bearer : {"a\nb", "a\rb", "tok\x7f", "\x01"}) {
        auto r = fetch(runtime, "GET", base + "/_test/echo", std::nullopt, std::string(bearer));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "builder error");
    }
}

TEST_F(FetchTest, UnreachableHostFailsWithTheNormalisedUrl) {
    int port = closed_port();
    // The scheme is given in capitals and the path is left out, so the expected text can only
    // match if the error uses the parsed URL: lower-case scheme and a closing slash.
    auto r = fetch(runtime, "GET", "HTTP://127.0.0.1:" + std::to_string(port));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "error sending request for url (http://127.0.0.1:" + std::to_string(port) + "/)");
}

TEST_F(FetchTest, ReplacesInvalidUtf8AndConvertsNoCharset) {
    struct Case {
        const char* hex;
        std::string body;
    };
    // In the first case c3 opens a two-byte sequence but 28 does not continue it, so only c3 is
    // replaced and "(" is kept. In the second, e9 would be an accented letter in Latin-1, but it
    // is replaced, not converted. In the last, 80 and ff each give one replacement character and
    // the zero byte survives, for 7 bytes in all.
    for (const auto& c : std::vector<Case>{{"48c32869", "H\xef\xbf\xbd(i"},
                                           {"636166e9", "caf\xef\xbf\xbd"},
                                           {"e4b8ade69687", "\xe4\xb8\xad\xe6\x96\x87"},
                                           {"80ff00", "\xef\xbf\xbd\xef\xbf\xbd" + std::string(1, '\0')}}) {
        auto r = fetch(runtime, "GET", base + "/_test/bytes?hex=" + c.hex);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->body, c.body) << c.hex;
    }
}

// The status has arrived before the body breaks off, so the call succeeds with it. The part of the
// body already received is discarded, which means a caller can't tell this case from a truly empty
// answer.
TEST_F(FetchTest, ABodyThatBreaksOffGivesTheStatusAndAnEmptyBody) {
    for (int status : {200, 404}) {
        auto r = fetch(runtime, "GET", base + "/_test/broken?status=" + std::to_string(status));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->body, "");
    }
}

TEST_F(FetchTest, FollowsRedirectsToTheFinalAnswer) {
    struct Case {
        int status;
        const char* method;
        const char* final_method;
        bool keeps_body;
    };
    // A 301 or 302 turns only POST into GET, so the PUT with 301 keeps its method and body. A 303
    // turns PUT into GET and drops the body, while 307 and 308 change nothing. The first case
    // shows that a GET given a body keeps it across a redirect.
    for (auto c : {Case{301, "GET", "GET", true}, Case{302, "POST", "GET", false}, Case{303, "PUT", "GET", false},
                   Case{307, "POST", "POST", true}, Case{308, "PUT", "PUT", true}, Case{301, "PUT", "PUT", true}}) {
        // Three hops are taken, so what the last answer reports must have survived each of them.
        auto r = fetch(runtime, c.method, base + "/_test/redirect/3?status=" + std::to_string(c.status),
                       std::string("{\"a\":1}"), std::string("tok"));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, 200);
        json seen = json::parse(r->body);
        EXPECT_EQ(seen["method"], c.final_method) << c.status << " " << c.method;
        EXPECT_EQ(base64_decode(seen["body_base64"].get<std::string>()), c.keeps_body ? "{\"a\":1}" : "");
        EXPECT_EQ(seen["authorization"], "Bearer tok");  // same origin: credentials stay
    }
}

TEST_F(FetchTest, DropsCredentialsWhenARedirectLeavesTheOrigin) {
    // 127.0.0.1 and localhost reach the same server but are different origins.
    std::string port = base.substr(base.rfind(':') + 1);
    // Only the host name differs, since the port is cut from the fixture's address. The target at
    // redirect/0 answers with what it saw of the request, including its authorization.
    auto r = fetch(runtime, "GET", base + "/_test/goto?location=http://localhost:" + port + "/_test/redirect/0",
                   std::nullopt, std::string("secret"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    // The service reports a header it did not receive as null, so this fails if the token was
    // passed on, even as an empty value.
    EXPECT_TRUE(json::parse(r->body)["authorization"].is_null());
}

TEST_F(FetchTest, GivesUpRedirectChainsThatAreTooLongOrLeaveHttp) {
    // Ten redirects are the most that are followed; this chain uses exactly that many and still
    // reaches its answer.
    auto ten = fetch(runtime, "GET", base + "/_test/redirect/10");
    ASSERT_TRUE(ten.ok()) << ten.error();
    EXPECT_EQ(ten->status, 200);

    struct Case {
        std::string url;
        std::string text;
    };
    // The error names the target that was refused, not the URL first asked for. Starting at
    // redirect/11, the tenth hop arrives at redirect/1 and the eleventh, to redirect/0, is
    // refused. The loop runs into the same limit, while the last two cases fail at their first
    // redirect because the target is neither http nor https.
    for (const auto& c : std::vector<Case>{
             {base + "/_test/redirect/11",
              "error following redirect for url (" + base + "/_test/redirect/0?status=302)"},
             {base + "/_test/loop", "error following redirect for url (" + base + "/_test/loop)"},
             {base + "/_test/goto?location=ftp://127.0.0.1/x", "error following redirect for url (ftp://127.0.0.1/x)"},
             {base + "/_test/goto?location=javascript:alert(1)",
              "error following redirect for url (javascript:alert(1))"}}) {
        auto r = fetch(runtime, "GET", c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.error(), c.text);
    }
}

// With no Location there is nowhere to go, so the 302 is returned with its own body like any other
// status.
TEST_F(FetchTest, ARedirectWithoutLocationIsTheFinalAnswer) {
    auto r = fetch(runtime, "GET", base + "/_test/status/302?body=stay");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->body, "stay");
}

TEST_F(FetchTest, RejectsAServerCertificateOutsideTheBuiltInRoots) {
    std::string url = FakeCloud::https() + "/_test/echo";
    auto r = fetch(runtime, "GET", url);
    ASSERT_FALSE(r.ok());
    // The failed handshake gives the same text as an unreachable host, so the message alone does
    // not reveal that the certificate was the cause.
    EXPECT_EQ(r.error(), "error sending request for url (" + url + ")");
}

TEST_F(FetchTest, NeverConsultsTheSystemTrustStore) {
    // OpenSSL and libcurl would take these variables for their default
    // store; the client must not look at that store at all.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"}) {
        const char* value = getenv(name);
        // An unset variable is stored as nullopt and an empty one as an empty string, so that each
        // can be put back exactly as it was.
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        setenv(name, FakeCloud::certificate_path().c_str(), 1);
    }
    // The runtime is built only after the variables are set, so that settings read at creation
    // would be noticed too. The fixture's runtime already existed and would not show that.
    Runtime fresh{test_options()};
    std::string url = FakeCloud::https() + "/_test/echo";
    auto r = fetch(fresh, "GET", url);
    // The environment belongs to the whole process, so it is restored before the assertions: a
    // failing ASSERT leaves the function at once and would leave later tests with the changed
    // variables.
    for (auto& [name, value] : saved) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "error sending request for url (" + url + ")");
}

TEST_F(FetchTest, TheBuiltInRootsLoad) {
    // A bundle that failed to parse would fail every https request, which
    // the rejection test above could not tell from a proper rejection.
    RuntimeOptions options = test_options();
    // The service's certificate is appended after the built-in roots, so a successful https call
    // shows that the combined text loads and that its last entry is in use.
    options.root_certificates = std::string(builtin_root_certificates()) + FakeCloud::certificate_pem();
    Runtime trusting{options};
    auto r = fetch(trusting, "GET", FakeCloud::https() + "/_test/echo");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);

    std::string_view roots = builtin_root_certificates();
    std::size_t count = 0;
    // Counts the opening line of each certificate. Searching from one past the last match keeps
    // the loop from finding the same one again.
    for (auto at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
         at = roots.find("BEGIN CERTIFICATE", at + 1))
        ++count;
    // This is a lower bound, not an exact count, so roots can be added or removed without touching
    // the test; it catches a bundle that is empty or cut short.
    EXPECT_GT(count, 100u);
}

TEST_F(FetchTest, TalksTlsToAServerItsRootsVouchFor) {
    RuntimeOptions options = test_options();
    // With the service's certificate as the given root, the same https address that the default
    // roots reject is accepted.
    options.root_certificates = FakeCloud::certificate_pem();
    Runtime trusting{options};
    auto r = fetch(trusting, "post", FakeCloud::https() + "/_test/echo", std::string("{}"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["method"], "POST");
}

TEST_F(FetchTest, RunsTheSignInSequenceAgainstTheService) {
    auto link = fetch(runtime, "POST", base + "/v1/auth/magic-link", std::string(R"({"email":"me@example.com"})"));
    ASSERT_TRUE(link.ok()) << link.error();
    ASSERT_EQ(link->status, 200);
    std::string dev_link = json::parse(link->body)["dev_link"];
    // Skips the 6 characters of "token=" and takes the rest of the link, so a link ending in
    // "token=abc" gives "abc". The token must remain the last parameter for this to work.
    std::string code = dev_link.substr(dev_link.find("token=") + 6);

    auto session = fetch(runtime, "POST", base + "/v1/auth/session", json{{"token", code}}.dump());
    ASSERT_TRUE(session.ok()) << session.error();
    ASSERT_EQ(session->status, 200);
    json signed_in = json::parse(session->body);
    EXPECT_EQ(signed_in["user"]["email"], "me@example.com");

    // The session string from the previous answer is the bearer here; the token from the link
    // serves only to obtain it.
    auto usage = fetch(runtime, "GET", base + "/v1/usage", std::nullopt, signed_in["session"].get<std::string>());
    ASSERT_TRUE(usage.ok()) << usage.error();
    EXPECT_EQ(usage->status, 200);
    EXPECT_EQ(json::parse(usage->body)["image_quota"], 50);

    auto stranger = fetch(runtime, "GET", base + "/v1/usage", std::nullopt, std::string("nobody"));
    // An unknown bearer is still a completed call, so the refusal has to be read from the status
    // and the error code in the body.
    ASSERT_TRUE(stranger.ok());
    EXPECT_EQ(stranger->status, 401);
    EXPECT_EQ(json::parse(stranger->body)["error"]["code"], "unauthorized");
}

}  // namespace
}  // namespace orlinex::net::test
