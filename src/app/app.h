// The application without its window: the network runtime, the command lanes,
// the command table and the session store. A platform unit (the GTK window
// today) shows the page and carries calls in and replies out; everything a
// call does after it arrives is here, so another toolkit's port reuses it
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/served.h"

namespace orlinex::keyring {
class SessionStore;
}

namespace orlinex::host {
class Desktop;
class FileRegistry;
}  // namespace orlinex::host
namespace orlinex::commands {
struct CompressionStats;
}

namespace orlinex::app {

// How the application is made (app/options.h): the network settings, the
// session store, the desktop services.
struct AppOptions;

// Files the user handed over, registered and ready for the page.
struct HandOver {
    // The page's file list (host::files_json): handles, names, types, sizes,
    // and the files that cannot be read with their reasons, in order.
    std::string files_json;
    // Files inside given folders that are not images by their first bytes.
    std::size_t skipped = 0;
    // The most files one hand-over takes, when that cap was reached; else 0.
    std::size_t cap = 0;
    // {"skipped":N,"cap":N}, as the page's receiving function takes it.
    std::string note_json() const;
};

class App {
public:
    App();
    explicit App(AppOptions options);
    // The application as a window runs it: the network's and the session
    // store's defaults, with the platform's desktop services (app/desktop.h).
    explicit App(std::shared_ptr<host::Desktop> desktop);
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
    // Why a call that did not come from the application's own page is refused.
    static std::string foreign_caller_text();

    // The page's bridge script: its invoke function, with the platform's own
    // members (JavaScript object members) beside it.
    static std::string page_script(std::string_view platform_members);

    // Files and folders the user handed over (picked, dropped, opened, a
    // pasted file list). On the intake lane, one hand-over at a time in the
    // order given: folders are walked (a folder may hold thousands of files,
    // each opened for its first bytes), the files registered, and `done`
    // called there with what the page gets.
    using HandOverDone = std::function<void(HandOver)>;
    void take_paths(std::vector<std::string> paths, HandOverDone done);
    // An image that exists only in memory (a pasted screenshot), as desktop
    // toolkits give pixels: `width` × `height` 32-bit words in the machine's
    // byte order, alpha in the high byte, then red, green, blue, premultiplied
    // by alpha, rows without padding. Encoded as a PNG named `name` on the
    // intake lane, after any earlier hand-over, and registered like a file.
    void take_image(std::string name, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels,
                    HandOverDone done);
    // A file that exists only in memory (a pasted PNG), registered on the
    // intake lane after any earlier hand-over.
    void take_bytes(std::string name, std::string mime, std::vector<std::uint8_t> bytes, HandOverDone done);

    // A GET request for the application's private origin, by its path: a
    // page asset, or under the source prefix a file the user handed over (a
    // file to stream, its bytes in memory, or a PNG preview of a picture the
    // web view cannot show). `done` runs once: before serve() returns, or on a
    // worker thread where a preview has to be made first.
    using ServeDone = std::function<void(Served)>;
    void serve(std::string_view path, ServeDone done);

    // Everything the user handed over, by handle.
    host::FileRegistry& files();
    // The compression lane's counts, for tests and benchmarks.
    commands::CompressionStats compression_stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orlinex::app
