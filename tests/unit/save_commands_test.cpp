// Where results go, through the commands as the page calls them: the choice
// and its settings file, each mode's place for a result (a dropped folder's
// tree kept, a pasted image placed), and the file shown afterwards. Real
// files in a temporary folder; the desktop's chooser and file manager are
// stand-ins that record what they were asked.
#include "commands/save_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/file_registry.h"

using namespace orlinex;
using bridge::Bytes;
using bridge::Call;
using bridge::Reply;
namespace fs = std::filesystem;

namespace {

// Answers within the call itself, so a command that waits for the desktop has its result by the
// time the test looks.
class StandInDesktop final : public host::Desktop {
public:
    fs::path downloads;
    // One answer is used up per chooser call, and nullopt stands for a cancelled dialog. A test
    // must queue enough beforehand, since front() on an empty deque is undefined.
    std::deque<std::optional<fs::path>> chooser_answers;
    std::vector<fs::path> shown_files;

    void copy_text(std::string, Done done) override { done(ok_status()); }
    fs::path downloads_folder() const override { return downloads; }
    // Fails on purpose: a save routed through here could not succeed in these tests.
    Result<bool> write_new_file(const fs::path&, std::string_view) override { return fail("not used"); }
    void show_folder(const fs::path&, Done done) override { done(fail("not used")); }
    void show_file(const fs::path& file, Done done) override {
        shown_files.push_back(file);
        done(ok_status());
    }
    void choose_folder(FolderChosen chosen) override {
        // Copied before the pop, which destroys the element at the front.
        auto answer = chooser_answers.front();
        chooser_answers.pop_front();
        chosen(answer);
    }
};

// Runs a task inside post() on the caller's thread, so the tests need no waiting and no locks.
class Inline final : public Executor {
public:
    void post(std::function<void()> task) override { task(); }
};

class SaveCommands : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("orlinex-save-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "out");
        // The folder is named but not created, and a pasted image is still expected to land in it.
        // A folder chosen by the user is treated differently: once gone, it stays gone.
        desktop_->downloads = root_ / "Downloads";
        start();
    }
    void TearDown() override { fs::remove_all(root_); }
    // The application's commands as a (re)started application has them.
    void start() {
        // Only the command table and dispatcher are new after a restart. The desktop and the file
        // registry are shared with the previous ones, so handles stay valid, while the save choice
        // has to come back from the settings file.
        bridge::CommandTable table;
        commands::add_save_commands(table, desktop_, files_, root_ / "config/settings.ini");
        dispatcher_ = std::make_unique<bridge::Dispatcher>(
            std::move(table), std::map<bridge::Lane, Executor*>{{bridge::Lane::desktop, &lane_}});
    }
    Reply run(const std::string& command, const std::string& args, Bytes data = {}) {
        // Stays in place if the responder is not called, so a command that gives no answer shows
        // up as a failure.
        Reply got = Reply::failure("not settled");
        Call call{command, args, {}};
        // Empty data leaves the entry out altogether, which is how a call without `data` is
        // tested.
        if (!data.empty()) call.binary["data"] = std::move(data);
        // The lambda writes to a local by reference. That works because the lane runs the command
        // before dispatch returns.
        dispatcher_->dispatch(std::move(call), bridge::Responder([&](Reply r) { got = std::move(r); }));
        return got;
    }
    Reply save(const std::string& handle, Bytes data = {'R', 'I', 'F', 'F'}) {
        // With a handle, the result is named after the registered file, so "ignored.png" must not
        // appear in any path.
        return run("save_result", R"({"handle":")" + handle + R"(","name":"ignored.png"})", std::move(data));
    }
    fs::path write(const fs::path& rel, const std::string& bytes = "source") {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << bytes;
        return root_ / rel;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root_;
    std::shared_ptr<StandInDesktop> desktop_ = std::make_shared<StandInDesktop>();
    std::shared_ptr<host::FileRegistry> files_ = std::make_shared<host::FileRegistry>();
    // The dispatcher holds a plain pointer to this executor. Members are destroyed in reverse
    // order, so declaring it first keeps it alive longer than the dispatcher.
    Inline lane_;
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

TEST_F(SaveCommands, TheChoiceIsKeptByTheHostAndSurvivesARestart) {
    EXPECT_EQ(run("save_to_choice", "{}").text, R"({"mode":"manual","folder":null})");
    // Folder mode is refused until a folder has been chosen, because a save would have no target.
    EXPECT_EQ(run("set_save_to", R"({"mode":"folder"})").text, "还没有选择文件夹");
    EXPECT_EQ(run("set_save_to", R"({"mode":"/etc"})").text, "未知的保存方式：/etc");
    // Two answers for the two chooser calls below: a folder first, then a cancel.
    desktop_->chooser_answers = {root_ / "out", std::nullopt};
    // Picking a folder also switches the mode, with no separate set_save_to. The page gets just
    // the last part of the path.
    EXPECT_EQ(run("choose_save_folder", "{}").text, R"({"mode":"folder","folder":"out"})");
    // A cancelled chooser changes nothing.
    EXPECT_EQ(run("choose_save_folder", "{}").text, R"({"mode":"folder","folder":"out"})");
    EXPECT_EQ(run("set_save_to", R"({"mode":"beside"})").text, R"({"mode":"beside","folder":"out"})");
    start();
    EXPECT_EQ(run("save_to_choice", "{}").text, R"({"mode":"beside","folder":"out"})");
    // Works without the chooser, since the folder was kept while the mode was beside and came back
    // from the file.
    EXPECT_EQ(run("set_save_to", R"({"mode":"folder"})").text, R"({"mode":"folder","folder":"out"})");
    start();
    EXPECT_EQ(run("save_to_choice", "{}").text, R"({"mode":"folder","folder":"out"})");
    // The page is never told the path.
    EXPECT_EQ(run("save_to_choice", "{}").text.find(root_.string()), std::string::npos);
}

TEST_F(SaveCommands, EachModePutsTheResultInItsPlace) {
    const auto loose = files_->add(write("pick/a.jpg").string());
    // The second and third arguments record the folder the file was found in and its place in the
    // dropped tree. Beside mode needs the first, the chosen folder the second.
    const auto nested =
        files_->add(write("Photos/2024/b.png").string(), (root_ / "Photos/2024").string(), "Photos/2024");
    const auto pasted = files_->add_bytes("粘贴图片-1.png", "image/png", {1, 2, 3});
    // Takes the name b.webp, so the result saved beside the source has to become "b (1).webp".
    write("Photos/2024/b.webp", "an older result");

    // Manual: nothing is written.
    EXPECT_EQ(save(loose.handle).text, R"({"saved":false})");

    ASSERT_TRUE(run("set_save_to", R"({"mode":"beside"})").ok);
    struct Case {
        std::string handle;
        fs::path expected;
    } beside[] = {
        {loose.handle, root_ / "pick/a.webp"},
        {nested.handle, root_ / "Photos/2024/b (1).webp"},
        {pasted.handle, root_ / "Downloads/粘贴图片-1.webp"},  // no folder of its own
    };
    for (const auto& c : beside) {
        Reply reply = save(c.handle);
        ASSERT_TRUE(reply.ok) << reply.text;
        // Just the start is compared, because a token that the test cannot predict comes later in
        // the reply.
        EXPECT_TRUE(reply.text.starts_with(R"({"saved":true,"name":")" + c.expected.filename().string() +
                                           R"(","folder":")" + c.expected.parent_path().filename().string() + "\""))
            << reply.text;
        EXPECT_EQ(read(c.expected), "RIFF");
    }
    EXPECT_EQ(read(root_ / "Photos/2024/b.webp"), "an older result");

    desktop_->chooser_answers = {root_ / "out"};
    ASSERT_TRUE(run("choose_save_folder", "{}").ok);
    // The loose file goes to the top of "out" and the nested one keeps Photos/2024 below it. The
    // pasted image moves here from Downloads. Saving the nested file again adds (1), because the
    // second row has already taken its name.
    const Case chosen[] = {
        {loose.handle, root_ / "out/a.webp"},
        {nested.handle, root_ / "out/Photos/2024/b.webp"},
        {pasted.handle, root_ / "out/粘贴图片-1.webp"},
        {nested.handle, root_ / "out/Photos/2024/b (1).webp"},
    };
    for (const auto& c : chosen) {
        Reply reply = save(c.handle);
        ASSERT_TRUE(reply.ok) << reply.text;
        EXPECT_EQ(read(c.expected), "RIFF") << c.expected;
    }
    // A file the page holds without a handle goes where a pasted image goes.
    Reply bare = run("save_result", R"({"name":"../x.gif"})", {'R'});
    ASSERT_TRUE(bare.ok) << bare.text;
    // The name sent by the page goes through the same rules: "../x.gif" loses its folder part and
    // takes the new extension.
    EXPECT_EQ(read(root_ / "out/x.webp"), "R");
    // A handle that the registry did not give out fails the save, although the call also carries a
    // name it could have used.
    EXPECT_FALSE(save("0123456789abcdef0123456789abcdef").ok);
}

TEST_F(SaveCommands, AFolderThatIsGoneFailsTheSaveNamingIt) {
    const auto loose = files_->add(write("pick/a.jpg").string());
    desktop_->chooser_answers = {root_ / "out"};
    ASSERT_TRUE(run("choose_save_folder", "{}").ok);
    // Removed after the choice was stored, so the save itself has to notice.
    fs::remove_all(root_ / "out");
    Reply reply = save(loose.handle);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "无法保存到“out”：文件夹不存在");
    EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST_F(SaveCommands, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    // In beside mode a call that slipped through would write pick/a.webp. In manual mode the check
    // at the end would hold whatever happened.
    ASSERT_TRUE(run("set_save_to", R"({"mode":"beside"})").ok);
    const auto loose = files_->add(write("pick/a.jpg").string());
    // The file name is checked before the data, and run() sends no binary data here. A row that
    // lacks both `name` and `data` therefore reports `name`, and the next one, with a name,
    // reports `data`.
    struct Case {
        const char* command;
        std::string args;
        const char* text;
    } cases[] = {
        {"set_save_to", "{}", "invalid args `mode` for command `set_save_to`"},
        {"set_save_to", R"({"mode":1})", "invalid args `mode` for command `set_save_to`"},
        {"save_result", R"({"handle":")" + loose.handle + R"("})", "invalid args `name` for command `save_result`"},
        {"save_result", R"({"handle":")" + loose.handle + R"(","name":"a"})",
         "invalid args `data` for command `save_result`"},
        {"save_result", R"({"handle":7,"name":"a","data":[1]})", "invalid args `handle` for command `save_result`"},
        {"show_saved", "{}", "invalid args `token` for command `show_saved`"},
        {"choose_save_folder", "[]", "invalid args"},
    };
    for (const auto& c : cases) {
        Reply reply = run(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        EXPECT_TRUE(reply.text.starts_with(c.text)) << reply.text;
    }
    // A refused call must leave neither a result beside the source nor a request to the file
    // manager.
    EXPECT_FALSE(fs::exists(root_ / "pick/a.webp"));
    EXPECT_TRUE(desktop_->shown_files.empty());
}

TEST_F(SaveCommands, ASavedFileIsShownByItsTokenOnly) {
    const auto loose = files_->add(write("pick/a.jpg").string());
    ASSERT_TRUE(run("set_save_to", R"({"mode":"beside"})").ok);
    Reply saved = save(loose.handle);
    ASSERT_TRUE(saved.ok);
    const auto at = saved.text.find(R"("token":")");
    // Must stop here when the key is absent: npos plus 9 would wrap round to a small index and cut
    // out some other text.
    ASSERT_NE(at, std::string::npos);
    // The searched key with its quotes and colon is 9 characters long, so the token starts at at +
    // 9 and runs to the next quote.
    const std::string token = saved.text.substr(at + 9, saved.text.find('"', at + 9) - at - 9);
    EXPECT_TRUE(run("show_saved", R"({"token":")" + token + R"("})").ok);
    EXPECT_EQ(desktop_->shown_files, std::vector<fs::path>{root_ / "pick/a.webp"});
    // A path sent as a token is looked up like any other text and is not found, so the page cannot
    // have a file of its own choosing shown.
    EXPECT_EQ(run("show_saved", R"({"token":"/etc/passwd"})").text, "无法打开所在文件夹：没有这个文件");
    EXPECT_EQ(desktop_->shown_files.size(), 1u);
}

}  // namespace
