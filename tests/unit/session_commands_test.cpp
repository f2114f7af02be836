/*
 * Exercises the session load and save commands from JSON arguments through to reply text, against
 * a store held in memory. The helpers decode the arguments and turn a decoding error into a failed
 * reply, so one reply type covers bad input and store failures alike. The store lives as long as
 * its test, so what one save leaves behind is what the next load sees.
 */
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
        // An empty token counts as no token, so saving "" or null both leave the store empty and
        // the next load gives nullopt.
        token = t && !t->empty() ? t : std::nullopt;
        return ok_status();
    }
};

// The commands as the command table runs them: decoded through their own
// argument structs first.
bridge::Reply load(keyring::SessionStore& store) {
    auto args = commands::LoadSessionArgs::decode(bridge::Call{"load_session", "{}", {}});
    return args ? commands::load_session(*args, store) : bridge::Reply::failure(args.error());
}

bridge::Reply save(const char* json, keyring::SessionStore& store) {
    auto args = commands::SaveSessionArgs::decode(bridge::Call{"save_session", json, {}});
    return args ? commands::save_session(std::move(*args), store) : bridge::Reply::failure(args.error());
}

TEST(SessionCommands, KeepLoadAndForget) {
    MemoryStore store;
    // A store with no token is a success whose JSON text is null, not a failure.
    EXPECT_EQ(load(store).text, "null");
    auto saved = save(R"({"token":"tok \"q\" é"})", store);
    EXPECT_TRUE(saved.ok);
    auto loaded = load(store);
    EXPECT_TRUE(loaded.ok);
    // The reply is JSON text, so the token comes back in quotes with its inner quotes escaped.
    EXPECT_EQ(loaded.text, R"("tok \"q\" é")");
    EXPECT_TRUE(save(R"({"token":null})", store).ok);
    EXPECT_EQ(load(store).text, "null");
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
        auto reply = save(c.args, store);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.text, c.text);
    }
    // From here the arguments decode, so both failures come from the store, and its message must
    // arrive unchanged.
    store.available = false;
    auto reply = load(store);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "the system keyring is not available: no bus");
    EXPECT_FALSE(save(R"({"token":"x"})", store).ok);
}

}  // namespace
