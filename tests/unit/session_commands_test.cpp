#include <gtest/gtest.h>

#include "commands/commands.h"
#include "keyring/session_store.h"

using namespace orlinex;

namespace {

// A secret store in memory that can also refuse, as a missing keyring does.
class MemoryStore final : public keyring::SessionStore {
public:
    std::optional<std::string> token;
    bool available = true;
    Result<std::optional<std::string>> load() override {
        if (!available) return fail("the system keyring is not available: no bus");
        return token;
    }
    Status save(const std::optional<std::string>& t) override {
        if (!available) return fail("the system keyring is not available: no bus");
        token = t && !t->empty() ? t : std::nullopt;
        return ok_status();
    }
};

bridge::Call call(const char* name, const char* args) {
    return bridge::Call{name, args, {}};
}

TEST(SessionCommands, KeepLoadAndForget) {
    MemoryStore store;
    EXPECT_EQ(commands::load_session(call("load_session", "{}"), store).text, "null");
    auto saved = commands::save_session(call("save_session", R"({"token":"tok \"q\" é"})"), store);
    EXPECT_TRUE(saved.ok);
    auto loaded = commands::load_session(call("load_session", "{}"), store);
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.text, R"("tok \"q\" é")");
    EXPECT_TRUE(commands::save_session(call("save_session", R"({"token":null})"), store).ok);
    EXPECT_EQ(commands::load_session(call("load_session", "{}"), store).text, "null");
}

TEST(SessionCommands, RefuseBadArgumentsAndPassOnStoreFailures) {
    MemoryStore store;
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {"{}", "invalid args `token` for command `save_session`: command save_session missing required key token"},
        {R"({"token":5})",
         "invalid args `token` for command `save_session`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        auto reply = commands::save_session(call("save_session", c.args), store);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, c.text);
    }
    store.available = false;
    auto reply = commands::load_session(call("load_session", "{}"), store);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "the system keyring is not available: no bus");
    EXPECT_FALSE(commands::save_session(call("save_session", R"({"token":"x"})"), store).ok);
}

}  // namespace
