// The application without its window: the network runtime, the command lanes,
// the command table and the session store. A platform unit (the GTK window
// today) shows the page and carries calls in and replies out; everything a
// call does after it arrives is here, so another toolkit's port reuses it
// unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "net/runtime.h"

namespace orlinex::keyring {
class SessionStore;
}

namespace orlinex::host {
class FileRegistry;
}
namespace orlinex::commands {
struct CompressionStats;
}

namespace orlinex::app {

struct AppOptions {
    net::RuntimeOptions network;
    // None: the desktop's Secret Service.
    std::shared_ptr<keyring::SessionStore> sessions;
};

class App {
public:
    App();
    explicit App(AppOptions options);
    // Stops the lanes (a command in hand finishes, queued calls are settled
    // as unanswered) and then the runtime (transfers in flight are dropped).
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Settles one call: receives the reply body (bridge::encode_reply) for
    // the page, exactly once. It may run on any thread, and may run before
    // invoke() returns.
    using ReplySink = std::function<void(std::string body)>;

    // A call arrived from the page. `envelope` is the request body as the
    // page's invoke function wrote it (bridge/call.h); it is decoded before
    // invoke() returns, so the caller may free it then. The command runs on
    // its lane, never on the caller's thread.
    void invoke(std::string_view envelope, ReplySink settle);

    // The reply body for a request that could not even be read as a call
    // (no body, or reading it failed): the page's promise is rejected with
    // `text`, or with the usual text for an unreadable call when empty.
    static std::string failure_body(std::string_view text = {});

    // Adds a command that needs the platform (the clipboard, the file
    // manager). Called on the thread that calls invoke(), while setting up.
    void add_command(bridge::Command command);

    // The files the user handed over (picked, dropped, opened): the platform
    // registers them and gives the page their handles.
    host::FileRegistry& files();
    // The compression lane's counts, for tests and benchmarks.
    commands::CompressionStats compression_stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orlinex::app
