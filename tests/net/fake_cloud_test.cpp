// The switches of the fake cloud service that the page's end-to-end tests
// rely on, driven the way a page drives them.
#include <gtest/gtest.h>

#include "support.h"

namespace orlinex::net::test {
namespace {

using nlohmann::json;

// The fake service is reached through a shared base address and keeps its switches between calls,
// so SetUp resets it before each test; without that, a forced status or a list of uploads left by
// one test would show up in the next. The helpers take paths starting with a slash, appended to
// that address.
class FakeCloudTest : public testing::Test {
protected:
    void SetUp() override { control(runtime, "reset"); }

    Runtime runtime{test_options()};
    const std::string& base = FakeCloud::http();

    // A refusal such as 401 comes back as a normal response for the test to judge. A failed call
    // marks the test as failed but can't stop it from here, so a default response is returned to
    // let the caller go on.
    FetchResponse get(const std::string& path, std::optional<std::string> bearer = std::nullopt) {
        auto r = fetch(runtime, "GET", base + path, std::nullopt, std::move(bearer));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : FetchResponse{};
    }
    FetchResponse post(const std::string& path, const json& body) {
        auto r = fetch(runtime, "POST", base + path, body.dump());
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : FetchResponse{};
    }
};

TEST_F(FakeCloudTest, AnswersThePreflightOfAPageFetch) {
    // A page's fetch() with a JSON body sends OPTIONS first and gives up
    // unless it succeeds.
    auto preflight = fetch(runtime, "OPTIONS", base + "/_control/usage");
    ASSERT_TRUE(preflight.ok()) << preflight.error();
    EXPECT_EQ(preflight->status, 204);
}

TEST_F(FakeCloudTest, MagicLinkCanDropTheDevLinkOrFail) {
    json with = json::parse(post("/v1/auth/magic-link", {{"email", "a@b.c"}}).body);
    // The link points back at the fake service itself, so a page that follows it stays on
    // loopback.
    EXPECT_TRUE(with["dev_link"].get<std::string>().starts_with(base + "/login?token="));

    control(runtime, "magic_link", {{"dev_link", false}});
    auto without = post("/v1/auth/magic-link", {{"email", "a@b.c"}});
    EXPECT_EQ(without.status, 200);
    EXPECT_FALSE(json::parse(without.body).contains("dev_link"));

    control(runtime, "magic_link", {{"status", 429}, {"code", "rate_limited"}});
    auto limited = post("/v1/auth/magic-link", {{"email", "a@b.c"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(json::parse(limited.body)["error"]["code"], "rate_limited");

    // The forced status wins over the check of the address: "nobody" is no email address and would
    // get 400, yet it gets 429 while the switch is on.
    EXPECT_EQ(post("/v1/auth/magic-link", {{"email", "nobody"}}).status, 429);
    // Naming the switch with no settings puts it back to its default, which the 400 on the next
    // line confirms.
    control(runtime, "magic_link");
    EXPECT_EQ(post("/v1/auth/magic-link", {{"email", "nobody"}}).status, 400);
}

TEST_F(FakeCloudTest, SessionAndUsageFollowTheirSwitches) {
    control(runtime, "session", {{"non_json", true}, {"status", 500}});
    auto broken = post("/v1/auth/session", {{"token", "x"}});
    EXPECT_EQ(broken.status, 500);
    // With exceptions turned off, json::parse returns a discarded value for text that is not JSON
    // instead of throwing.
    EXPECT_TRUE(json::parse(broken.body, nullptr, false).is_discarded());

    std::string token = session_token(runtime);
    // A null setting removes the field from the answer, so a page can be tested against a reply
    // that has no plan at all.
    control(runtime, "usage", {{"plan", nullptr}, {"image_count", 49}, {"image_quota", 50}});
    json usage = json::parse(get("/v1/usage", token).body);
    EXPECT_FALSE(usage.contains("plan"));
    EXPECT_EQ(usage["image_count"], 49);

    control(runtime, "usage", {{"status", 401}, {"code", "unauthorized"}});
    // The same token was accepted a moment ago, so the 401 comes from the switch and not from the
    // session.
    EXPECT_EQ(get("/v1/usage", token).status, 401);
}

TEST_F(FakeCloudTest, UploadsCanBeScriptedAndAreListed) {
    std::string token = session_token(runtime);
    // The count limits the scripted answer to one upload; the second upload below gets the
    // ordinary link without another control call.
    control(runtime, "upload", {{"count", 1}, {"url", "javascript:alert(1)"}});
    auto odd = upload(runtime, UploadRequest{{1, 2}, "x.png", "image/png", token, base});
    ASSERT_TRUE(odd.ok()) << odd.error();
    EXPECT_EQ(json::parse(*odd)["url"], "javascript:alert(1)");

    auto normal = upload(runtime, UploadRequest{{3}, "y.png", "image/png", token, base});
    ASSERT_TRUE(normal.ok()) << normal.error();
    EXPECT_TRUE(json::parse(*normal)["url"].get<std::string>().starts_with(base + "/i/"));

    json uploads = json::parse(get("/_control/uploads").body)["uploads"];
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0]["filename"], "x.png");
    EXPECT_EQ(uploads[0]["size"], 2);
    EXPECT_EQ(uploads[0]["authorization"], "Bearer " + token);
    // The expected digest is that of the single byte 3 sent as y.png. Changing that upload's
    // content means changing this value too.
    EXPECT_EQ(uploads[1]["sha256"], "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5");

    // Sets the stored image count to 50, so the next upload is refused.
    control(runtime, "account", {{"email", "tester@example.com"}, {"count", 50}});
    auto full = upload(runtime, UploadRequest{{3}, "z.png", "image/png", token, base});
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "quota_exceeded");
}

// The misbehaviours a page test can ask for, seen through a runtime with
// short limits: the service really does what the switch says.
TEST_F(FakeCloudTest, MisbehavesOnRequest) {
    using namespace std::chrono_literals;
    // Only the calls under test use this runtime with its one second stall time and 1 MiB body
    // cap. Control calls and the session token still go through the fixture's runtime.
    RuntimeOptions options = test_options();
    options.limits.stall = 1s;
    options.limits.stall_bytes = 64;
    options.limits.max_body_bytes = std::size_t{1} << 20;
    Runtime quick{options};

    std::string endless = base + "/_test/endless";
    auto cut = fetch(quick, "GET", endless);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "response body too large for url (" + endless + ")");

    // A body that trickles in too slowly is given up, but the call still succeeds with its status
    // and an empty body. A body over the cap, as above, is an error instead.
    auto dripped = fetch(quick, "GET", base + "/_test/drip?ms=100&status=203");
    ASSERT_TRUE(dripped.ok()) << dripped.error();
    EXPECT_EQ(dripped->status, 203);
    EXPECT_EQ(dripped->body, "");

    // 400 KiB is well below the 1 MiB body cap, so that cap can't be what ends this call. Headers
    // that never complete leave no status to return, hence the sending error.
    std::string headers = base + "/_test/headers?kib=400";
    auto flooded = fetch(quick, "GET", headers);
    ASSERT_FALSE(flooded.ok());
    EXPECT_EQ(flooded.error(), "error sending request for url (" + headers + ")");

    std::string token = session_token(runtime);
    control(runtime, "upload", {{"count", 1}, {"hostile", "endless"}});
    auto upload_cut = upload(quick, UploadRequest{{1}, "x.png", "image/png", token, base});
    ASSERT_FALSE(upload_cut.ok());
    EXPECT_EQ(upload_cut.error(), "response body too large for url (" + base + "/v1/images)");
    // The script covered one upload, so this one is answered normally and shows that the runtime
    // still works after a call was cut off.
    auto after = upload(quick, UploadRequest{{1}, "x.png", "image/png", token, base});
    EXPECT_TRUE(after.ok()) << after.error();
}

}  // namespace
}  // namespace orlinex::net::test
