// The application's commands: each takes its decoded arguments
// (commands/arguments.h), runs the unit that does the work and writes the
// result as the page expects it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "commands/arguments.h"
#include "core/executor.h"
#include "core/worker_pool.h"
#include "exec/memory_budget.h"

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

// compress_image, run to completion on the calling thread. The source is the
// call's bytes or the file its handle names in `files`, read now. With a
// lane, the call first waits for its memory estimate within the lane's
// budget and counts as in flight while it compresses.
bridge::Reply compress_image(CompressArgs args, const host::FileRegistry* files = nullptr,
                             CompressionLane* lane = nullptr);

// api_fetch and upload_image hand the transfer to the runtime and settle
// `respond` when it ends.
void api_fetch(FetchArgs args, bridge::Responder respond, net::Runtime& runtime);
// upload_image reads a source given by handle from `files` when it starts.
void upload_image(UploadArgs args, bridge::Responder respond, net::Runtime& runtime,
                  const host::FileRegistry* files = nullptr);

// load_session: the stored session token, or null. save_session: keeps the
// token, or forgets the session for null. Both block on the desktop's secret
// store.
bridge::Reply load_session(LoadSessionArgs args, keyring::SessionStore& store);
bridge::Reply save_session(SaveSessionArgs args, keyring::SessionStore& store);

// Every command, by name, on its lane, each decoding its call through its
// argument struct first. The table shares the session store with every call
// in flight, so a call still blocked on the store at exit keeps it alive.
// Sources given by handle are read from `files`; compress_image runs within
// `compression`'s budget.
bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions,
                                        std::shared_ptr<host::FileRegistry> files, CompressionLane& compression);

}  // namespace orlinex::commands

namespace orlinex::commands {

struct CompressionStats {
    unsigned threads = 0;    // calls that may compress at once
    unsigned in_flight = 0;  // calls compressing now (their memory granted)
    unsigned peak = 0;       // the most that ever compressed at once
};

// The compression lane: one thread per processor the process may use, so a
// list of files keeps every core at work, bounded by a memory budget: each
// call reserves its estimate (from the image's header) before it decodes,
// and waits in turn while the others hold too much.
class CompressionLane final : public Executor {
public:
    CompressionLane(unsigned threads, std::uint64_t budget_bytes);
    void post(std::function<void()> task) override;

    // Runs `work` once `estimate` bytes are granted, counted as in flight.
    // `work` learns whether the call has processors to spare (fewer calls in
    // flight than threads), which its settings' spare_processors carries.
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
    WorkerPool pool_;  // last: its threads stop before the budget goes
};

}  // namespace orlinex::commands
