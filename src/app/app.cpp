#include "app/app.h"

#include <map>
#include <vector>

#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "bridge/refusals.h"
#include "commands/commands.h"
#include "core/processors.h"
#include "core/worker_pool.h"
#include "exec/memory_budget.h"
#include "host/file_registry.h"
#include "keyring/session_store.h"

namespace orlinex::app {

namespace {

// The lanes and their workers. A lane is a pool of its own, so that a slow
// lane never holds up another: a hung Secret Service delays only the keyring
// calls, a long encode only the next encode.
struct LaneSetup {
    bridge::Lane lane;
    unsigned workers;
};
// The compression lane is not among them: it has a thread per processor
// and a memory budget (commands::CompressionLane).
constexpr LaneSetup kLanes[] = {
    // Decoding a cloud call's arguments before the runtime takes the transfer.
    {bridge::Lane::network, 2},
    // libsecret's synchronous calls, one at a time.
    {bridge::Lane::keyring, 1},
};

}  // namespace

struct App::Impl {
    // Declared in the order of construction; destroyed in reverse, so the
    // dispatcher and the lanes go before the runtime and the store they use.
    net::Runtime runtime;
    std::shared_ptr<keyring::SessionStore> sessions;
    std::shared_ptr<host::FileRegistry> files = std::make_shared<host::FileRegistry>();
    commands::CompressionLane compression{usable_processors(), exec::machine_memory_budget()};
    std::vector<std::unique_ptr<WorkerPool>> pools;
    std::unique_ptr<bridge::Dispatcher> dispatcher;

    explicit Impl(AppOptions options)
        : runtime(std::move(options.network)),
          sessions(options.sessions ? std::move(options.sessions) : keyring::make_secret_service_store()) {
        std::map<bridge::Lane, Executor*> lanes{{bridge::Lane::compression, &compression}};
        for (const LaneSetup& setup : kLanes) {
            pools.push_back(std::make_unique<WorkerPool>(setup.workers));
            lanes[setup.lane] = pools.back().get();
        }
        dispatcher = std::make_unique<bridge::Dispatcher>(
            commands::make_command_table(runtime, sessions, files, compression), std::move(lanes));
    }

    ~Impl() {
        dispatcher.reset();
        pools.clear();
    }
};

App::App() : App(AppOptions{}) {}
App::App(AppOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
App::~App() = default;

void App::invoke(std::string_view envelope, ReplySink settle) {
    bridge::Responder respond(
        [settle = std::move(settle)](bridge::Reply reply) { settle(bridge::encode_reply(reply)); });
    auto call = bridge::decode_call(envelope);
    if (!call) return respond(bridge::Reply::failure(call.error()));
    impl_->dispatcher->dispatch(std::move(call).value(), std::move(respond));
}

void App::add_command(bridge::Command command) {
    impl_->dispatcher->add(std::move(command));
}

host::FileRegistry& App::files() {
    return *impl_->files;
}

commands::CompressionStats App::compression_stats() const {
    return impl_->compression.stats();
}

std::string App::failure_body(std::string_view text) {
    return bridge::encode_reply(
        bridge::Reply::failure(text.empty() ? bridge::refusal::malformed_call() : std::string(text)));
}

}  // namespace orlinex::app
