#include "app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/call.h"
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
        wake_.wait(lock, [this] { return released_; });
        return std::optional<std::string>{"tok"};
    }
    Status save(const std::optional<std::string>&) override { return ok_status(); }
    void release() {
        {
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
    app::App::ReplySink sink(int id) {
        return [this, id](std::string body) {
            auto reply = bridge::decode_reply(body);
            std::lock_guard lock(mutex_);
            got_[id] = reply ? *reply : bridge::Reply::failure("undecodable reply");
            wake_.notify_all();
        };
    }
    std::optional<bridge::Reply> wait(int id, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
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
        app::App app(app::AppOptions{{}, store, {}});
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
        EXPECT_FALSE(replies.wait(1, 100ms));
        store->release();
        auto session = replies.wait(1);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->text, R"("tok")");
    }
}

TEST(App, CallsThatCannotRunAreRefused) {
    Replies replies;
    app::App app(app::AppOptions{{}, std::make_shared<HungStore>(), {}});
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
