/*
 * Runs the whole App against a keyring that can be made to hang, and checks that calls, refusals
 * and handed-over files come back as they should. Calls go in as encoded envelopes through invoke,
 * and their replies arrive on other threads, so the collectors here store them under a mutex and
 * let the test wait with a time limit. Each collector is declared before the App that calls it, so
 * it is destroyed after it.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/options.h"
#include "bridge/call.h"
#include "host/file_registry.h"
#include "keyring/session_store.h"

using namespace orlinex;
using namespace std::chrono_literals;

namespace {

// A secret store that holds every call until released, as a hung Secret
// Service does.
class HungStore final : public keyring::SessionStore {
public:
    Result<std::optional<std::string>> load() override {
        std::unique_lock lock(mutex_);
        // The predicate covers a release that comes before the wait as well as spurious wake-ups.
        wake_.wait(lock, [this] { return released_; });
        return std::optional<std::string>{"tok"};
    }
    Status save(const std::optional<std::string>&) override { return ok_status(); }
    void release() {
        {
            // The flag changes under the mutex, so a loader between its check and its sleep cannot
            // miss the wake-up.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

// Collects the replies of calls made through App::invoke, from any thread.
class Replies {
public:
    // The returned function keeps a pointer to this object, so the collector must outlive every
    // call still in flight. The id tells the replies apart, as they may arrive in any order.
    app::App::ReplySink sink(int id) {
        return [this, id](std::string body) {
            auto reply = bridge::decode_reply(body);
            std::lock_guard lock(mutex_);
            // An undecodable body is stored as a failure, so the waiting test sees a reason
            // instead of running into its time limit.
            got_[id] = reply ? *reply : bridge::Reply::failure("undecodable reply");
            wake_.notify_all();
        };
    }
    std::optional<bridge::Reply> wait(int id, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        // Gives nullopt when the limit passes without a reply, which lets a test tell silence from
        // a failed reply.
        if (!wake_.wait_for(lock, limit, [&] { return got_.count(id) != 0; })) return std::nullopt;
        return got_[id];
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<int, bridge::Reply> got_;
};

std::string envelope(const char* command, const char* args) {
    return bridge::encode_call(bridge::Call{command, args, {}});
}

TEST(App, AHungKeyringHoldsUpNoOtherCall) {
    auto store = std::make_shared<HungStore>();
    Replies replies;
    {
        app::App app(app::AppOptions{{}, store, {}, {}});
        // This call goes first, so that the two after it would be stuck behind it if they shared
        // its lane.
        app.invoke(envelope("load_session", "{}"), replies.sink(1));
        // Refused by the network unit before any transfer: no network needed.
        app.invoke(envelope("api_fetch", R"({"method":"NOT A METHOD","url":"/v1/me"})"), replies.sink(2));
        app.invoke(envelope("compress_image", R"({"data":[1,2,3]})"), replies.sink(3));
        auto fetch = replies.wait(2);
        ASSERT_TRUE(fetch) << "api_fetch waited for the keyring";
        EXPECT_FALSE(fetch->ok);
        auto compress = replies.wait(3);
        ASSERT_TRUE(compress) << "compress_image waited for the keyring";
        EXPECT_EQ(compress->text, "decode failed: The image format could not be determined");
        // No reply is expected, so this wait runs to its end; the short limit keeps the test
        // quick.
        EXPECT_FALSE(replies.wait(1, 100ms));
        store->release();
        auto session = replies.wait(1);
        ASSERT_TRUE(session);
        // The reply text is JSON, so the token comes back with its quotes.
        EXPECT_EQ(session->text, R"("tok")");
    }
}

// The three calls fail at successive stages: decoding the envelope, finding the command by its
// exact name, and reading its arguments.
TEST(App, CallsThatCannotRunAreRefused) {
    Replies replies;
    app::App app(app::AppOptions{{}, std::make_shared<HungStore>(), {}, {}});
    app.invoke("\x03\x00", replies.sink(1));
    app.invoke(envelope("Compress_Image", "{}"), replies.sink(2));
    app.invoke(envelope("compress_image", R"({"quality":80})"), replies.sink(3));
    EXPECT_EQ(replies.wait(1)->text, "malformed command call");
    EXPECT_EQ(replies.wait(2)->text, "Command Compress_Image not found");
    EXPECT_EQ(replies.wait(3)->text,
              "invalid args `data` for command `compress_image`: command compress_image missing required key data");
    auto failure = bridge::decode_reply(app::App::failure_body());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->ok);
    EXPECT_EQ(failure->text, "malformed command call");
}

}  // namespace

namespace {

// Hand-overs as the intake lane gives them, one at a time in order.
class HandOvers {
public:
    app::App::HandOverDone sink() {
        return [this](app::HandOver h) {
            std::lock_guard lock(mutex_);
            got_.push_back(std::move(h));
            wake_.notify_all();
        };
    }
    std::vector<app::HandOver> wait(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The result of the wait is not looked at: after ten seconds the caller gets whatever has
        // arrived and must check the count itself.
        wake_.wait_for(lock, 10s, [&] { return got_.size() >= n; });
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<app::HandOver> got_;
};

TEST(App, HandedOverFilesAndPastedPixelsBecomeHandlesInOrder) {
    app::App app(app::AppOptions{{}, std::make_shared<HungStore>(), {}, {}});
    HandOvers handed;
    // One opaque red pixel and one transparent one, as a toolkit gives them.
    std::vector<std::uint8_t> pixels(8, 0);
    // Alpha is the top byte, then red, green and blue. The copy below keeps the machine's byte
    // order, and the four bytes left at zero are the transparent pixel.
    const std::uint32_t red = 0xFFFF0000;
    std::memcpy(pixels.data(), &red, 4);
    app.take_paths({"/nonexistent/orlinex/missing.png"}, handed.sink());
    app.take_image("粘贴图片.png", 2, 1, std::move(pixels), handed.sink());
    auto got = handed.wait(2);
    ASSERT_EQ(got.size(), 2u);
    // A path that cannot be read still yields an entry, with a problem in place of a handle, and
    // does not hold up the next hand-over.
    EXPECT_TRUE(got[0].files_json.starts_with("[{\"name\":\"missing.png\",\"problem\":")) << got[0].files_json;
    EXPECT_EQ(got[0].note_json(), "{\"skipped\":0,\"cap\":0}");

    const std::string& list = got[1].files_json;
    ASSERT_TRUE(list.starts_with("[{\"handle\":\"")) << list;
    EXPECT_NE(list.find("\"name\":\"粘贴图片.png\",\"type\":\"image/png\""), std::string::npos) << list;
    // The opening text checked above is 12 characters long, so the 32 characters of the handle
    // start at offset 12.
    auto bytes = app.files().read(list.substr(12, 32));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    ASSERT_GT(bytes->size(), 8u);
    // A PNG file has the letters PNG in bytes 1 to 3, after one non-ASCII byte. The raw pixels
    // were therefore encoded before they were stored.
    EXPECT_EQ(std::string(bytes->begin() + 1, bytes->begin() + 4), "PNG");
    EXPECT_NE(list.find("\"size\":" + std::to_string(bytes->size()) + "}"), std::string::npos) << list;
}

}  // namespace
