// App::serve: the private origin's GET requests, the page's assets and the
// files the user handed over, as sources for the compare view.
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "assets/asset_table.h"
#include "core/worker_pool.h"
#include "host/config.h"
#include "host/file_registry.h"
#include "image/preview.h"

namespace orlinex::app {
namespace {

Served from_memory(std::shared_ptr<const void> owner, const void* data, std::size_t size, std::string content_type) {
    Served served;
    served.kind = Served::Kind::bytes;
    served.owner = std::move(owner);
    served.data = data;
    served.size = size;
    served.content_type = std::move(content_type);
    return served;
}

Served png(std::shared_ptr<const std::string> bytes) {
    const void* data = bytes->data();
    std::size_t size = bytes->size();
    return from_memory(std::move(bytes), data, size, "image/png");
}

Served not_served(Served::Kind kind, std::string error) {
    Served served;
    served.kind = kind;
    served.error = std::move(error);
    return served;
}

// Whether the web view cannot show the file as it is (HEIF, AVIF): then the
// compare view gets a PNG of the decoded picture.
bool shown_from_preview(const std::string& path) {
    std::array<std::uint8_t, 16> head{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    return image::needs_preview(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(in.gcount())));
}

// The last preview made: the compare view shows one source at a time, and
// asks for it again when it is reopened.
struct PreviewCache {
    std::mutex mutex;
    std::string handle;
    std::shared_ptr<const std::string> png;
};
PreviewCache& preview_cache() {
    static PreviewCache last;
    return last;
}

void serve_preview(const host::RegisteredFile& file, App::ServeDone done) {
    {
        PreviewCache& cache = preview_cache();
        std::lock_guard lock(cache.mutex);
        if (cache.handle == file.handle && cache.png) return done(png(cache.png));
    }
    // One thread for previews: a photo takes a fraction of a second to decode.
    static WorkerPool lane(1);
    lane.post([handle = file.handle, path = file.path, done = std::move(done)] {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto preview = image::source_preview(bytes);
        if (!preview) return done(not_served(Served::Kind::failed, preview.error()));
        auto made = std::make_shared<const std::string>(std::move(*preview));
        {
            PreviewCache& cache = preview_cache();
            std::lock_guard lock(cache.mutex);
            cache.handle = handle;
            cache.png = made;
        }
        done(png(std::move(made)));
    });
}

}  // namespace

void App::serve(std::string_view path, ServeDone done) {
    std::string_view source = config::kSourcePath;
    if (path.substr(0, source.size()) != source) {
        auto response = std::make_shared<assets::Response>(assets::serve(path));
        Served served = from_memory(response, response->body.data(), response->body.size(), response->content_type);
        served.page_asset = true;
        return done(std::move(served));
    }
    auto file = files().find(path.substr(source.size()));
    if (!file) return done(not_served(Served::Kind::refused, std::string(host::kUnknownHandle)));
    if (file->bytes) {
        const auto& bytes = *file->bytes;
        return done(from_memory(file->bytes, bytes.data(), bytes.size(), file->mime));
    }
    if (shown_from_preview(file->path)) return serve_preview(*file, std::move(done));
    Served served;
    served.kind = Served::Kind::file;
    served.path = file->path;
    served.content_type = file->mime;
    done(std::move(served));
}

}  // namespace orlinex::app
