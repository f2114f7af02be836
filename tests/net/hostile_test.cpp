// Servers that misbehave: every call against them must end, with a failure
// text or the answer the rules give, within the time limits, without taking
// the runtime down with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "hostile_server.h"
#include "net/text.h"
#include "support.h"

namespace orlinex::net::test {
namespace {

using namespace std::chrono_literals;
using Connection = HostileServer::Connection;

// Short limits, so that the cases which only a limit can end stay quick. The
// stall watch wants 64 bytes per window: a server that drips a byte at a time
// must not hold a call open however short its pauses are.
RuntimeOptions hostile_options() {
    RuntimeOptions o = test_options();
    o.limits.connect = 2s;
    o.limits.stall = 2s;
    o.limits.stall_bytes = 64;
    o.limits.max_body_bytes = std::size_t{1} << 20;
    return o;
}

// Longer than any limit above can take, with room for a loaded machine.
constexpr auto settle_deadline = 15s;

std::string closed_head() {
    return answer_head(200, {"Connection: close"});
}

// Sends `block` until the client gives up.
void forever(Connection& c, const std::string& block) {
    while (c.send(block)) {
    }
}

void endless_body(Connection& c) {
    if (c.send(closed_head())) forever(c, std::string(65536, 'a'));
}

void endless_chunks(Connection& c) {
    if (c.send(answer_head(200, {"Transfer-Encoding: chunked"})))
        forever(c, "10000\r\n" + std::string(65536, 'b') + "\r\n");
}

// Announces a terabyte and starts sending it.
void huge_length(Connection& c) {
    if (c.send(answer_head(200, {"Content-Length: 1099511627776"}))) forever(c, std::string(65536, 'c'));
}

// One byte at a time, each well within the stall time, never enough together.
void drip(Connection& c) {
    if (!c.send(answer_head(200, {"Content-Length: 100000"}))) return;
    while (c.pause(250ms) && c.send("d")) {
    }
}

// The steady answer of a slow line: always within the limits.
const std::string trickled = "{\"url\":\"" + std::string(980, 't') + "\"}";
void trickle(Connection& c) {
    if (!c.send(answer_head(201, {"Content-Length: " + std::to_string(trickled.size())}))) return;
    for (std::size_t at = 0; at < trickled.size(); at += 100)
        if (!c.pause(100ms) || !c.send(std::string_view{trickled}.substr(at, 100))) return;
}

void header_line(Connection& c) {
    c.send(answer_head(200, {"X-Big: " + std::string(std::size_t{1} << 20, 'h'), "Content-Length: 2"}) + "ok");
}

void many_headers(Connection& c) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1024; ++i) lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'm'));
    lines.push_back("Content-Length: 2");
    c.send(answer_head(200, lines) + "ok");
}

void endless_headers(Connection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\n")) return;
    for (long i = 0; c.send("X-More-" + std::to_string(i) + ": " + std::string(1000, 'e') + "\r\n"); ++i) {
    }
}

// Interim answers have no body, so only a limit on heads can end this.
void endless_interim_answers(Connection& c) {
    while (c.send("HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(1000, 'i') + "\r\n\r\n")) {
    }
}

// A status line and one header, then nothing.
void head_stops(Connection& c) {
    if (c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n")) c.hold();
}

void redirect(Connection& c, int status, const std::string& location) {
    c.send(answer_head(status, {"Location: " + location, "Content-Length: 0", "Connection: close"}));
}

const std::string invalid_utf8 = "\xff{\"url\":\"\xc3\x28\"}\xed\xa0\x80";
void invalid_utf8_body(Connection& c) {
    c.send(answer_head(200, {"Content-Length: " + std::to_string(invalid_utf8.size())}) + invalid_utf8);
}

HostileServer::Routes hostile_routes(int closed_port) {
    return {
        {"/fast", [](Connection& c) { c.send(answer_head(200, {"Content-Length: 2"}) + "ok"); }},
        {"/endless-body", endless_body},
        {"/endless-chunks", endless_chunks},
        {"/huge-length", huge_length},
        {"/drip", drip},
        {"/trickle", trickle},
        {"/header-line", header_line},
        {"/many-headers", many_headers},
        {"/endless-headers", endless_headers},
        {"/endless-interim", endless_interim_answers},
        {"/head-stops", head_stops},
        {"/silent", [](Connection& c) { c.hold(); }},
        {"/loop", [](Connection& c) { redirect(c, 302, c.path()); }},
        {"/to-file", [](Connection& c) { redirect(c, 302, "file:///etc/passwd"); }},
        {"/to-closed",
         [closed_port](Connection& c) {
             redirect(c, 307, "http://127.0.0.1:" + std::to_string(closed_port) + "/gone");
         }},
        {"/bad-location", [](Connection& c) { redirect(c, 302, "file:///\xff\xfe"); }},
        {"/invalid-utf8", invalid_utf8_body},
        {"/not-http", [](Connection& c) { c.send("SSH-2.0-Hostile\r\n"); }},
    };
}

// What a call must end with. A failure text may name "{url}" (the call's own
// URL) and "{closed}" (the port where nothing listens).
struct Expect {
    std::string failure;  // empty: the call succeeds
    int status = 0;
    std::string body;  // the body text, or the upload's result
};

Expect failing(std::string text) {
    return Expect{std::move(text), 0, ""};
}
Expect answering(int status, std::string body) {
    return Expect{"", status, std::move(body)};
}

struct HostileCase {
    std::string name;
    std::string path;
    Expect fetch;
    Expect upload;
    bool lingers = false;  // only a time limit ends the call
    bool tls = false;      // over https, to a server that never greets
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

std::string fill(std::string text, const std::string& url, int closed) {
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{url}", url}, {"{closed}", std::to_string(closed)}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

// Whatever a hostile server sends, what reaches the page is one line of valid UTF-8.
void expect_clean(const std::string& text, bool one_line) {
    EXPECT_EQ(repair_utf8(text), text) << "not valid UTF-8";
    if (one_line) {
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

const std::string too_large = "response body too large for url ({url})";
const std::string sending = "error sending request for url ({url})";
const std::string stalled = "request stalled for url ({url})";
const std::string looping = "error following redirect for url ({url})";

class HostileAnswers : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileAnswers, EndEachCallWhileOtherCallsGoOn) {
    const HostileCase& c = GetParam();
    const int closed = closed_port();
    HostileServer server{hostile_routes(closed)};
    HostileServer mute{[](Connection& connection) { connection.hold(); }};
    HostileServer& target = c.tls ? mute : server;
    Runtime runtime{hostile_options()};

    const std::string url = target.url(c.tls ? "https" : "http") + c.path;
    const std::string upload_url = url + "/v1/images";

    auto fetch_promise = std::make_shared<std::promise<Result<FetchResponse>>>();
    auto fetched = fetch_promise->get_future();
    api_fetch(runtime, FetchRequest{"GET", url, std::nullopt, std::nullopt},
              [fetch_promise](Result<FetchResponse> r) { fetch_promise->set_value(std::move(r)); });
    auto upload_promise = std::make_shared<std::promise<Result<std::string>>>();
    auto uploaded = upload_promise->get_future();
    upload_image(runtime, UploadRequest{{0x89, 'P', 'N', 'G'}, "a.png", "image/png", "key", url},
                 [upload_promise](Result<std::string> r) { upload_promise->set_value(std::move(r)); });

    // Both hostile exchanges have reached their server before the fast call starts.
    ASSERT_TRUE(target.wait_accepted(2, settle_deadline));
    auto fast = fetch(runtime, "GET", server.url() + "/fast");
    ASSERT_TRUE(fast.ok()) << fast.error();
    EXPECT_EQ(fast->body, "ok");
    if (c.lingers) {
        EXPECT_EQ(fetched.wait_for(0s), std::future_status::timeout) << "the fast call waited for the hostile one";
        EXPECT_EQ(uploaded.wait_for(0s), std::future_status::timeout) << "the fast call waited for the hostile one";
    }

    ASSERT_EQ(fetched.wait_for(settle_deadline), std::future_status::ready) << "api_fetch outlived its limits";
    ASSERT_EQ(uploaded.wait_for(settle_deadline), std::future_status::ready) << "upload_image outlived its limits";

    auto f = fetched.get();
    if (c.fetch.failure.empty()) {
        ASSERT_TRUE(f.ok()) << f.error();
        EXPECT_EQ(f->status, c.fetch.status);
        EXPECT_EQ(f->body, c.fetch.body);
        expect_clean(f->body, false);
    } else {
        ASSERT_FALSE(f.ok()) << "status " << f->status;
        EXPECT_EQ(f.error(), fill(c.fetch.failure, url, closed));
        expect_clean(f.error(), true);
    }

    auto u = uploaded.get();
    if (c.upload.failure.empty()) {
        ASSERT_TRUE(u.ok()) << u.error();
        EXPECT_EQ(*u, c.upload.body);
    } else {
        ASSERT_FALSE(u.ok()) << *u;
        EXPECT_EQ(u.error(), fill(c.upload.failure, upload_url, closed));
        expect_clean(u.error(), true);
    }
}

const std::string replacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileAnswers,
    testing::Values(HostileCase{"EndlessBody", "/endless-body", failing(too_large), failing(too_large)},
                    HostileCase{"EndlessChunkedBody", "/endless-chunks", failing(too_large), failing(too_large)},
                    HostileCase{"TerabyteContentLength", "/huge-length", failing(too_large), failing(too_large)},
                    // The head came, so the forwarded call keeps its status; an upload
                    // cannot judge half an answer.
                    HostileCase{"BodyDrippingAByteAtATime", "/drip", answering(200, ""), failing(stalled), true},
                    HostileCase{"SlowButSteadyBody", "/trickle", answering(201, trickled), answering(0, trickled)},
                    HostileCase{"HeaderLineOfOneMebibyte", "/header-line", failing(sending), failing(sending)},
                    HostileCase{"OneMebibyteOfHeaders", "/many-headers", failing(sending), failing(sending)},
                    HostileCase{"EndlessHeaders", "/endless-headers", failing(sending), failing(sending)},
                    HostileCase{"EndlessInterimAnswers", "/endless-interim", failing(sending), failing(sending)},
                    HostileCase{"HeadThatStopsHalfway", "/head-stops", failing(stalled), failing(stalled), true},
                    HostileCase{"AcceptsAndNeverAnswers", "/silent", failing(stalled), failing(stalled), true},
                    HostileCase{"TlsHandshakeNeverAnswered", "/tls", failing("connection timed out for url ({url})"),
                                failing("connection timed out for url ({url})"), true, true},
                    HostileCase{"RedirectLoop", "/loop", failing(looping), failing(looping)},
                    HostileCase{"RedirectToAFile", "/to-file",
                                failing("error following redirect for url (file:///etc/passwd)"),
                                failing("error following redirect for url (file:///etc/passwd)")},
                    HostileCase{"RedirectToAClosedPort", "/to-closed",
                                failing("error sending request for url (http://127.0.0.1:{closed}/gone)"),
                                failing("error sending request for url (http://127.0.0.1:{closed}/gone)")},
                    HostileCase{"RedirectToRawBytes", "/bad-location",
                                failing("error following redirect for url (file:///%FF%FE)"),
                                failing("error following redirect for url (file:///%FF%FE)")},
                    HostileCase{"InvalidUtf8", "/invalid-utf8",
                                answering(200, replacement + "{\"url\":\"" + replacement + "(\"}" + replacement +
                                                   replacement + replacement),
                                failing("error decoding response body")},
                    HostileCase{"NotHttpAtAll", "/not-http", failing(sending), failing(sending)}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A server that takes the connection and never reads: the form goes out
// until the socket buffers are full, and then nothing moves.
TEST(HostileUploads, AServerThatNeverReadsStallsTheUpload) {
    HostileServer mute{[](Connection& c) { c.hold(); }};
    Runtime runtime{hostile_options()};
    std::vector<std::uint8_t> bytes(std::size_t{16} << 20, 0x5a);
    auto u = upload(runtime, UploadRequest{std::move(bytes), "big.png", "image/png", "key", mute.url()});
    ASSERT_FALSE(u.ok()) << *u;
    EXPECT_EQ(u.error(), "request stalled for url (" + mute.url() + "/v1/images)");
}

// A TLS client hello answered with plain text is a failed handshake, not a hang.
TEST(HostileTls, AGreetingInPlainTextFailsTheHandshake) {
    HostileServer plain{[](Connection& c) {
        if (c.pause(100ms)) c.send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    }};
    Runtime runtime{hostile_options()};
    std::string url = plain.url("https") + "/x";
    auto f = fetch(runtime, "GET", url);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), "error sending request for url (" + url + ")");
    auto u = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "key", url});
    ASSERT_FALSE(u.ok()) << *u;
    EXPECT_EQ(u.error(), "error sending request for url (" + url + "/v1/images)");
}

// The built-in limits, where a test can reach them quickly: a fast endless
// body meets the cap long before any time limit.
class ProductionLimits : public testing::Test {
protected:
    static RuntimeOptions defaults() {
        RuntimeOptions o;
        o.proxies = Proxies{};
        return o;
    }

    const std::size_t cap = Limits{}.max_body_bytes;
    // One byte more than the cap, in a pattern that shows bytes out of order.
    const std::string pattern = [this] {
        std::string p(cap + 1, '\0');
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
        return p;
    }();
    HostileServer server{HostileServer::Routes{
        {"/endless", endless_body},
        {"/exact-announced",
         [this](Connection& c) {
             if (c.send(answer_head(200, {"Content-Length: " + std::to_string(cap)})))
                 c.send(std::string_view{pattern}.substr(0, cap));
         }},
        {"/exact-unannounced",
         [this](Connection& c) {
             if (c.send(closed_head())) c.send(std::string_view{pattern}.substr(0, cap));
         }},
        {"/one-more",
         [this](Connection& c) {
             if (c.send(closed_head())) c.send(pattern);
         }},
    }};
    Runtime runtime{defaults()};
};

TEST_F(ProductionLimits, AnEndlessBodyStopsAtTheCap) {
    std::string url = server.url() + "/endless";
    auto f = fetch(runtime, "GET", url);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), "response body too large for url (" + url + ")");
    auto u = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "key", url});
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "response body too large for url (" + url + "/v1/images)");
}

TEST_F(ProductionLimits, ABodyOfExactlyTheCapIsKeptWhole) {
    for (const char* path : {"/exact-announced", "/exact-unannounced"}) {
        auto fits = fetch(runtime, "GET", server.url() + path);
        ASSERT_TRUE(fits.ok()) << fits.error();
        EXPECT_EQ(fits->body.size(), cap) << path;
        EXPECT_TRUE(fits->body == std::string_view{pattern}.substr(0, cap)) << path;
    }
    std::string url = server.url() + "/one-more";
    auto over = fetch(runtime, "GET", url);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "response body too large for url (" + url + ")");
}

}  // namespace
}  // namespace orlinex::net::test
