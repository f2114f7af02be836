// The compression lane as the command table uses it: calls by bytes and by
// file handle, every one settled, none refused for want of memory, and never
// more at once than the budget allows.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "bridge/call.h"
#include "commands/commands.h"
#include "host/file_registry.h"

namespace fs = std::filesystem;
using namespace orlinex;

namespace {

// A 2 × 2 RGB PNG: red above green.
const bridge::Bytes kPng = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                            0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
                            0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                            0xcf, 0xc0, 0x00, 0x44, 0x60, 0xe2, 0x3f, 0x03, 0x00, 0x1d, 0xf0, 0x03, 0xfd, 0xa0, 0x33,
                            0x09, 0x89, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Where the lane's tasks leave their replies. `mutex` guards `replies`, and `done` is signalled
// after each addition. Replies stand in the order in which calls finish, not in which they were
// posted.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<bridge::Reply> replies;
};

// Runs `calls` on the lane and waits for all their replies.
std::vector<bridge::Reply> run_all(commands::CompressionLane& lane, const host::FileRegistry& files,
                                   std::vector<bridge::Call> calls) {
    Outcome outcome;
    const std::size_t count = calls.size();
    for (auto& call : calls) {
        // The call is moved into the task, and `mutable` lets the task move it on into decode.
        // Everything else is captured by reference and belongs to run_all or its caller.
        lane.post([&, call = std::move(call)]() mutable {
            auto args = commands::CompressArgs::decode(std::move(call));
            // The lane is passed on as well, because memory is reserved inside the command and not
            // by post(). A refusal becomes a reply too, so the count waited for is still reached.
            auto reply = args ? commands::compress_image(std::move(args).value(), &files, &lane)
                              : bridge::Reply::failure(args.error());
            std::lock_guard lock(outcome.mutex);
            outcome.replies.push_back(std::move(reply));
            // Signalled with the mutex held, so the waiter cannot return and destroy `outcome`
            // while this call is still using it.
            outcome.done.notify_all();
        });
    }
    std::unique_lock lock(outcome.mutex);
    // The predicate is tested before the first wait, so replies that are already in are not
    // missed. A call that never settles shows up as a failed expectation after 60 seconds.
    EXPECT_TRUE(outcome.done.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.replies.size() == count; }));
    return std::move(outcome.replies);
}

class CompressionLaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orlinex-lane-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is registered.
        std::ofstream(dir_ / "square.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(kPng.data()), static_cast<std::streamsize>(kPng.size()));
        handle_ = files_.add((dir_ / "square.png").string()).handle;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Alternates the two ways to name a source: even calls use the handle, odd ones attach the
    // bytes. Eight calls give four of each.
    std::vector<bridge::Call> calls(int n) {
        std::vector<bridge::Call> out;
        for (int i = 0; i < n; ++i) {
            if (i % 2 == 0)
                out.push_back({"compress_image", "{\"handle\":\"" + handle_ + "\"}", {}});
            else
                out.push_back({"compress_image", "{\"quality\":50}", {{"data", kPng}}});
        }
        return out;
    }

    fs::path dir_;
    host::FileRegistry files_;
    std::string handle_;
};

// With a budget of 1 byte on 4 threads, a peak of 1 shows that an oversized call is let in when
// nothing else runs, and is neither refused nor left waiting. The 74 in the replies is the length
// of kPng.
TEST_F(CompressionLaneTest, CallsLargerThanTheBudgetRunOneAtATimeAndAllSucceed) {
    // Every call's estimate is larger than the whole budget: each runs alone.
    commands::CompressionLane lane(4, 1);
    auto replies = run_all(lane, files_, calls(8));
    ASSERT_EQ(replies.size(), 8u);
    for (const auto& reply : replies) {
        EXPECT_TRUE(reply.ok) << reply.text;
        EXPECT_NE(reply.text.find("\"width\":2,\"height\":2,\"original_size\":74"), std::string::npos) << reply.text;
    }
    const auto stats = lane.stats();
    EXPECT_EQ(stats.threads, 4u);
    EXPECT_EQ(stats.peak, 1u);
    // Each reply is stored after compress_image returns, so a zero here means that the reservation
    // was given back before that.
    EXPECT_EQ(stats.in_flight, 0u);
}

TEST_F(CompressionLaneTest, AHandleGivesTheFileAsItIsNowOrItsReason) {
    commands::CompressionLane lane(2, 1ull << 30);
    // The file was registered in SetUp and goes away only now, so the handle is still known and it
    // is the read that fails.
    fs::remove(dir_ / "square.png");
    auto replies = run_all(lane, files_, {{"compress_image", "{\"handle\":\"" + handle_ + "\"}", {}}});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].ok);
    EXPECT_EQ(replies[0].text, "source file unreadable: square.png: No such file or directory");
    EXPECT_EQ(lane.stats().peak, 0u) << "a call that cannot read its file reserves nothing";
}

}  // namespace
