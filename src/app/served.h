// The answer to a request for the application's private origin, in terms a
// platform's web view can hand on: bytes held in memory, a file to stream,
// or a refusal.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace orlinex::app {

struct Served {
    enum class Kind {
        // `data`/`size`, kept alive by `owner`.
        bytes,
        // The file at `path`, streamed from disk by the platform.
        file,
        // Not served: no such handle. `error` says why.
        refused,
        // Serving failed (a preview could not be made). `error` says why.
        failed,
    };
    Kind kind = Kind::refused;
    std::shared_ptr<const void> owner;
    const void* data = nullptr;
    std::size_t size = 0;
    std::string path;
    // Empty where unknown: the platform then says application/octet-stream.
    std::string content_type;
    // A page asset: its content type also goes into the response's headers
    // (fetch() reads it only from there), and it is never cached.
    bool page_asset = false;
    std::string error;
};

}  // namespace orlinex::app
