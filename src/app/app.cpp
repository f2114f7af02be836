#include "app/app.h"

#include <map>
#include <vector>

#include "app/options.h"
#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "bridge/refusals.h"
#include "commands/commands.h"
#include "commands/platform_commands.h"
#include "commands/save_commands.h"
#include "core/processors.h"
#include "core/worker_pool.h"
#include "exec/memory_budget.h"
#include "host/config.h"
#include "host/file_registry.h"
#include "host/folder_scan.h"
#include "host/save_choice.h"
#include "image/png_encode.h"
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
    // The clipboard, the download folder and the file manager, in the order
    // asked: a large save never waits behind the network, nor the network
    // behind it.
    {bridge::Lane::desktop, 1},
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
    // What the user hands over (folder walks, pasted images), one at a time
    // so that hand-overs reach the page in the order they were made.
    WorkerPool intake{1};

    explicit Impl(AppOptions options)
        : runtime(std::move(options.network)),
          sessions(options.sessions ? std::move(options.sessions) : keyring::make_secret_service_store()) {
        std::map<bridge::Lane, Executor*> lanes{{bridge::Lane::compression, &compression}};
        for (const LaneSetup& setup : kLanes) {
            pools.push_back(std::make_unique<WorkerPool>(setup.workers));
            lanes[setup.lane] = pools.back().get();
        }
        auto table = commands::make_command_table(runtime, sessions, files, compression);
        if (options.desktop) {
            const auto config = options.config_dir.empty() ? host::default_config_dir() : options.config_dir;
            commands::add_save_commands(table, options.desktop, files, config / "settings.ini");
            commands::add_desktop_commands(table, std::move(options.desktop));
        }
        dispatcher = std::make_unique<bridge::Dispatcher>(std::move(table), std::move(lanes));
    }

    ~Impl() {
        intake.stop();
        dispatcher.reset();
        pools.clear();
    }
};

App::App() : App(AppOptions{}) {}
App::App(AppOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
App::App(std::shared_ptr<host::Desktop> desktop)
    : App([&] {
          AppOptions options;
          options.desktop = std::move(desktop);
          return options;
      }()) {}
App::~App() = default;

void App::invoke(std::string_view envelope, ReplySink settle) {
    bridge::Responder respond(
        [settle = std::move(settle)](bridge::Reply reply) { settle(bridge::encode_reply(reply)); });
    auto call = bridge::decode_call(envelope);
    if (!call) return respond(bridge::Reply::failure(call.error()));
    impl_->dispatcher->dispatch(std::move(call).value(), std::move(respond));
}

std::string App::foreign_caller_text() {
    return bridge::refusal::foreign_caller();
}

std::string App::page_script(std::string_view platform_members) {
    return bridge::invoke_script(std::string(config::kOrigin) + config::kInvokePath, platform_members);
}

void App::take_paths(std::vector<std::string> paths, HandOverDone done) {
    impl_->intake.post([files = impl_->files, paths = std::move(paths), done = std::move(done)] {
        host::Intake intake = host::gather_files(paths);
        std::vector<host::HandedFile> handed;
        handed.reserve(intake.files.size());
        for (auto& file : intake.files) {
            if (file.problem.empty())
                handed.emplace_back(files->add(file.path, std::move(file.folder), std::move(file.below)));
            else
                handed.emplace_back(host::UnreadableFile{host::display_name(file.path), std::move(file.problem)});
        }
        done({host::files_json(handed), intake.skipped, intake.capped ? host::kMaxFilesPerIntake : 0});
    });
}

void App::take_image(std::string name, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                     HandOverDone done) {
    image::PremultipliedArgb32 picture{width, height, std::size_t{width} * 4, std::move(pixels)};
    impl_->intake.post(
        [files = impl_->files, name = std::move(name), picture = std::move(picture), done = std::move(done)]() mutable {
            auto png = image::encode_png(picture);
            std::vector<host::HandedFile> handed;
            if (png)
                handed.emplace_back(files->add_bytes(std::move(name), "image/png", std::move(png).value()));
            else
                handed.emplace_back(host::UnreadableFile{std::move(name), png.error()});
            done({host::files_json(handed), 0, 0});
        });
}

void App::take_bytes(std::string name, std::string mime, std::vector<std::uint8_t> bytes, HandOverDone done) {
    impl_->intake.post([files = impl_->files, name = std::move(name), mime = std::move(mime), bytes = std::move(bytes),
                        done = std::move(done)]() mutable {
        done({host::files_json({files->add_bytes(std::move(name), std::move(mime), std::move(bytes))}), 0, 0});
    });
}

std::string HandOver::note_json() const {
    return "{\"skipped\":" + std::to_string(skipped) + ",\"cap\":" + std::to_string(cap) + "}";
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
