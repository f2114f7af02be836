#include "platform/gtk/source_preview.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/worker_pool.h"
#include "image/preview.h"
#include "platform/gtk/main_loop.h"

namespace orlinex::platform {
namespace {

// Shared, since posted tasks are copyable; each task moves it on, so the last
// reference goes on the main loop.
using Request = std::shared_ptr<WebKitURISchemeRequest>;

// The last preview made: the compare view shows one source at a time, and
// asks for it again when it is reopened. Touched on the main loop only.
struct Cached {
    std::string handle;
    std::shared_ptr<const std::string> png;
};
Cached& cached() {
    static Cached last;
    return last;
}

void finish_with_png(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> png) {
    auto* holder = new std::shared_ptr<const std::string>(std::move(png));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        (*holder)->data(), (*holder)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), "image/png");
}

bool shown_from_preview(const std::string& path) {
    std::array<std::uint8_t, 16> head{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    return image::needs_preview(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(in.gcount())));
}

}  // namespace

bool serve_source_preview(WebKitURISchemeRequest* request, const host::RegisteredFile& file,
                          std::shared_ptr<bool> alive) {
    if (!shown_from_preview(file.path)) return false;
    if (cached().handle == file.handle && cached().png) {
        finish_with_png(request, cached().png);
        return true;
    }
    // One thread for previews: a photo takes a fraction of a second to decode.
    static WorkerPool lane(1);
    lane.post([request = Request(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), g_object_unref), file,
               alive = std::move(alive)]() mutable {
        std::ifstream in(file.path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto preview = image::source_preview(bytes);
        auto png = preview ? std::make_shared<const std::string>(std::move(*preview)) : nullptr;
        std::string error = preview ? std::string() : preview.error();
        post_to_main([request = std::move(request), handle = file.handle, png = std::move(png),
                      error = std::move(error), alive = std::move(alive)]() mutable {
            if (!*alive) return;
            if (!png) {
                g_autoptr(GError) failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.c_str());
                webkit_uri_scheme_request_finish_error(request.get(), failure);
                return;
            }
            cached() = {handle, png};
            finish_with_png(request.get(), png);
        });
    });
    return true;
}

}  // namespace orlinex::platform
