// The desktop's commands (copy_text, save_download, open_downloads): their
// decoding, the free-name choice of a save, and what they ask of the desktop,
// through a desktop in memory.
#include <gtest/gtest.h>

#include <map>

#include "commands/platform_commands.h"
#include "host/download_path.h"

using namespace orlinex;
using bridge::Bytes;
using bridge::Call;
using bridge::Reply;

namespace {

// A desktop in memory: files by path, a clipboard, the folders shown; each
// service can be made to fail as a real one does.
class MemoryDesktop final : public host::Desktop {
public:
    std::map<std::filesystem::path, std::string> files;
    std::string clipboard;
    std::vector<std::filesystem::path> shown;
    std::optional<std::string> refuse;  // every service fails with this text

    void copy_text(std::string text, Done done) override {
        // `done` is called before the method returns, on failure as on success, and a refused call
        // records nothing.
        if (refuse) return done(fail(*refuse));
        clipboard = std::move(text);
        done(ok_status());
    }
    std::filesystem::path downloads_folder() const override { return "/home/u/下载"; }
    // Has three outcomes: an error when the desktop refuses, false when the path is taken, and
    // true once written. False is no failure; it is what sends a save on to the next name.
    Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) override {
        if (refuse) return fail(*refuse);
        if (files.contains(path)) return false;
        files[path] = std::string(bytes);
        return true;
    }
    void show_folder(const std::filesystem::path& folder, Done done) override {
        if (refuse) return done(fail(*refuse));
        shown.push_back(folder);
        done(ok_status());
    }
};

// Runs the task inside post(), on the caller's thread. That is why run() can return the reply
// without waiting for it.
class Inline final : public Executor {
public:
    void post(std::function<void()> task) override { task(); }
};

// Runs one call through the table as the application does, on the desktop lane.
Reply run(std::shared_ptr<MemoryDesktop> desktop, Call call) {
    // Table, lane and dispatcher are built anew for each call, so only the desktop carries state
    // from one call to the next.
    bridge::CommandTable table;
    commands::add_desktop_commands(table, desktop);
    // Declared before the dispatcher, which keeps a pointer to it, and therefore destroyed after
    // it.
    Inline lane;
    bridge::Dispatcher dispatcher(std::move(table), {{bridge::Lane::desktop, &lane}});
    // This text remains if the responder is never called, so a lost reply appears as a failure and
    // not as an empty success.
    Reply got = Reply::failure("not settled");
    dispatcher.dispatch(std::move(call), bridge::Responder([&](Reply r) { got = std::move(r); }));
    return got;
}

TEST(DesktopCommands, RefuseBadArgumentsBeforeTouchingTheDesktop) {
    struct Case {
        const char* command;
        const char* args;
        // Compared as a prefix. The rows for the byte 256 and for the non-object arguments thus
        // fix only the start of the refusal.
        const char* text;
    } cases[] = {
        {"copy_text", "{}", "invalid args `text` for command `copy_text`: command copy_text missing required key text"},
        {"copy_text", R"({"text":5})",
         "invalid args `text` for command `copy_text`: invalid type: integer `5`, expected a string"},
        {"save_download", R"({"data":[1]})",
         "invalid args `name` for command `save_download`: command save_download missing required key name"},
        {"save_download", R"({"name":"a.webp"})",
         "invalid args `data` for command `save_download`: command save_download missing required key data"},
        {"save_download", R"({"name":"a.webp","data":[256]})", "invalid args `data` for command `save_download`"},
        {"open_downloads", "[]", "invalid args"},
    };
    for (const auto& c : cases) {
        // A fresh desktop for each row, so that the emptiness check below speaks for that row
        // alone.
        auto desktop = std::make_shared<MemoryDesktop>();
        Reply reply = run(desktop, Call{c.command, c.args, {}});
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        EXPECT_TRUE(reply.text.starts_with(c.text)) << reply.text;
        EXPECT_TRUE(desktop->files.empty() && desktop->clipboard.empty() && desktop->shown.empty());
    }
}

// Covers both halves of choosing a name: cleaning what the page sent, and stepping past names
// already in use.
TEST(DesktopCommands, SaveTakesTheFirstFreeNameInsideTheDownloadFolder) {
    auto desktop = std::make_shared<MemoryDesktop>();
    const std::filesystem::path folder = desktop->downloads_folder();
    desktop->files[folder / "photo.webp"] = "old";
    desktop->files[folder / "photo (1).webp"] = "old";
    // With `photo.webp` and `photo (1).webp` taken, the save lands on `photo (2).webp`. Of
    // `../../etc/passwd` only the last component survives, so the file stays inside the folder.
    // The control character is dropped from `ab.webp`, and an empty name becomes `download`.
    struct Case {
        const char* name;
        std::filesystem::path saved;
    } cases[] = {
        {"photo.webp", folder / "photo (2).webp"},
        {"../../etc/passwd", folder / "passwd"},
        {"a\\u0001b.webp", folder / "ab.webp"},
        {"", folder / "download"},
    };
    for (const auto& c : cases) {
        // The name is pasted into the JSON as it stands, so each row must hold JSON-escaped text;
        // the backslash-u sequence is decoded by the bridge and not by C++.
        Reply reply = run(
            desktop,
            Call{"save_download", "{\"name\":\"" + std::string(c.name) + "\"}", {{"data", Bytes{'R', 'I', 'F', 'F'}}}});
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(reply.text, "{\"path\":\"" + c.saved.string() + "\",\"folder\":\"" + folder.string() + "\"}");
        // operator[] creates an empty entry for a missing path, so a file saved elsewhere fails
        // here as an empty string against `RIFF`.
        EXPECT_EQ(desktop->files[c.saved], "RIFF");
    }
    EXPECT_EQ(desktop->files[folder / "photo.webp"], "old") << "nothing is replaced";
}

// The desktop's own reason reaches the page unchanged for a save, and running out of names has a
// text of its own.
TEST(DesktopCommands, SaveSaysWhyNothingWasWritten) {
    auto desktop = std::make_shared<MemoryDesktop>();
    desktop->refuse = "无法写入：No space left on device";
    Reply refused = run(desktop, Call{"save_download", R"({"name":"a.webp","data":[1]})", {}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "无法写入：No space left on device");

    // Every numbered name taken: the save gives up rather than loop.
    desktop->refuse.reset();
    const auto folder = desktop->downloads_folder();
    // Occupies the names numbered 0 to kMaxNameAttempts - 1. They come from the host's own
    // function and limit, so the test does not repeat the numbering scheme.
    for (unsigned n = 0; n < host::kMaxNameAttempts; ++n)
        desktop->files[folder / host::numbered_file_name("a.webp", n)] = "x";
    Reply full = run(desktop, Call{"save_download", R"({"name":"a.webp","data":[1]})", {}});
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.text, "无法写入：没有空闲的文件名");
}

TEST(DesktopCommands, ClipboardAndFolderGoToTheDesktop) {
    auto desktop = std::make_shared<MemoryDesktop>();
    Reply copied = run(desktop, Call{"copy_text", R"({"text":"https://x.example/a.webp \"q\""})", {}});
    EXPECT_TRUE(copied.ok);
    // A success with nothing to return is the JSON value null, not an empty text.
    EXPECT_EQ(copied.text, "null");
    EXPECT_EQ(desktop->clipboard, "https://x.example/a.webp \"q\"");
    Reply opened = run(desktop, Call{"open_downloads", "{}", {}});
    EXPECT_TRUE(opened.ok);
    // Comparing the whole list also checks that the folder was shown exactly once.
    EXPECT_EQ(desktop->shown, std::vector<std::filesystem::path>{desktop->downloads_folder()});

    // Unlike a save, these two commands put their own prefix before the desktop's reason.
    desktop->refuse = "Operation not supported";
    EXPECT_EQ(run(desktop, Call{"copy_text", R"({"text":"x"})", {}}).text, "无法复制：Operation not supported");
    EXPECT_EQ(run(desktop, Call{"open_downloads", "{}", {}}).text, "无法打开下载文件夹：Operation not supported");
}

}  // namespace
