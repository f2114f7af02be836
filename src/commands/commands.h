// The application's command table: each command decodes its named arguments,
// runs the unit that does the work and writes the result as the page expects it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "exec/memory_budget.h"
#include "net/worker_pool.h"

namespace orlinex::net {
class Runtime;
}
namespace orlinex::keyring {
class SessionStore;
}
namespace orlinex::host {
class FileRegistry;
}

namespace orlinex::commands {

class CompressionLane;

// compress_image, run to completion on the calling thread. The source is
// `data` (bytes) or `handle` (a file the user gave, read from disk now);
// `files` may be null where no handles exist. With a lane, the call waits for
// its memory estimate within the lane's budget and counts as in flight.
bridge::Reply compress_image(bridge::Call call, const host::FileRegistry* files = nullptr,
                             CompressionLane* lane = nullptr);

// api_fetch and upload_image: decode on the calling thread (a runtime worker),
// then settle `respond` when the transfer ends.
void api_fetch(bridge::Call call, bridge::Responder respond, net::Runtime& runtime);
void upload_image(bridge::Call call, bridge::Responder respond, net::Runtime& runtime,
                  const host::FileRegistry* files = nullptr);

// load_session: the stored session token, or null. save_session: `token`, a
// string to keep or null to forget. Both block on the desktop's secret store.
bridge::Reply load_session(bridge::Call call, keyring::SessionStore& store);
bridge::Reply save_session(bridge::Call call, keyring::SessionStore& store);

// Every command, by name, on its lane.
// The table shares the session store with every call in flight, so a call
// still blocked on the store at exit keeps it alive.
bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions,
                                        std::shared_ptr<host::FileRegistry> files, CompressionLane& compression);

}  // namespace orlinex::commands

namespace orlinex::commands {

// Lets the dispatcher post network calls onto the runtime's workers.
class RuntimeExecutor final : public bridge::Executor {
public:
    explicit RuntimeExecutor(net::Runtime& runtime) : runtime_(runtime) {}
    void post(std::function<void()> task) override;

private:
    net::Runtime& runtime_;
};

}  // namespace orlinex::commands

namespace orlinex::commands {

struct CompressionStats {
    unsigned threads = 0;    // calls that may run at once
    unsigned in_flight = 0;  // calls compressing now (their memory granted)
    unsigned peak = 0;       // the most that ever compressed at once
};

// The compression lane: one thread per processor the process may use, so a
// list of files keeps every core at work, bounded by a memory budget: each
// call reserves its estimate (from the image's header) before it decodes,
// and waits in turn while the others hold too much.
class CompressionLane final : public bridge::Executor {
public:
    CompressionLane(unsigned threads, std::uint64_t budget_bytes);
    void post(std::function<void()> task) override;

    // Runs `work` once `estimate` bytes are granted, counted as in flight.
    // `work` learns whether it runs with threads to spare (fewer calls in
    // flight than threads), when libwebp may use a thread of its own.
    template <typename Work>
    auto run_within_budget(std::uint64_t estimate, Work&& work) {
        auto reservation = budget_.reserve(estimate);
        const unsigned now = ++in_flight_;
        for (unsigned peak = peak_.load(); now > peak && !peak_.compare_exchange_weak(peak, now);) {
        }
        struct Leave {
            std::atomic<unsigned>& count;
            ~Leave() { --count; }
        } leave{in_flight_};
        return work(now < threads_);
    }

    CompressionStats stats() const { return {threads_, in_flight_.load(), peak_.load()}; }

private:
    const unsigned threads_;
    exec::MemoryBudget budget_;
    std::atomic<unsigned> in_flight_{0};
    std::atomic<unsigned> peak_{0};
    net::WorkerPool pool_;  // last: its threads stop before the budget goes
};

}  // namespace orlinex::commands
