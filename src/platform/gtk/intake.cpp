// Files arriving from outside the page: drops, open requests, pastes. All of
// them end in AppWindow::hand_over, which registers each file on disk with
// the application's file registry (the page gets its handle; the host reads
// the file when a command needs it), serves an in-memory file (a pasted
// image) once under a private URL, and calls the page's one receiving
// function.
#include <random>

#include "app/app.h"
#include "bridge/json_scan.h"
#include "host/config.h"
#include "host/file_registry.h"
#include "host/folder_scan.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/main_loop.h"

namespace orlinex::platform {
namespace {

std::string random_token() {
    std::random_device rd;
    std::string token;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += hex[rd() % 16];
    return token;
}

std::string mime_for_name(const std::string& name) {
    gboolean uncertain = FALSE;
    g_autofree char* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    g_autofree char* mime = g_content_type_get_mime_type(type);
    if (mime == nullptr || uncertain) return "";
    return mime;
}

}  // namespace

void AppWindow::deliver_drop(const std::vector<std::string>& paths, double x, double y) {
    take_paths(paths, DropPoint{x, y});
}

void AppWindow::take_paths(std::vector<std::string> paths, std::optional<DropPoint> at) {
    if (!intake_lane_) intake_lane_ = std::make_unique<WorkerPool>(1);
    // A folder may hold thousands of files, each opened for its first bytes:
    // that walk runs on a thread of its own.
    intake_lane_->post([this, alive = alive_, paths = std::move(paths), at] {
        auto intake = std::make_shared<host::Intake>(host::gather_files(paths));
        post_to_main([this, alive, intake, at] {
            if (!*alive) return;
            std::vector<DroppedFile> files;
            for (auto& f : intake->files) {
                g_autofree char* base = g_filename_display_basename(f.path.c_str());
                files.push_back({f.path, base, mime_for_name(base), nullptr, std::move(f.problem)});
            }
            hand_over(std::move(files), intake->skipped, intake->capped, at);
        });
    });
}

void AppWindow::hand_over(std::vector<DroppedFile> files, std::size_t skipped, bool capped,
                          std::optional<DropPoint> at) {
    if (view_ == nullptr) return;
    if (!page_loaded_) {
        before_load_.push_back([this, files = std::move(files), skipped, capped, at]() mutable {
            hand_over(std::move(files), skipped, capped, at);
        });
        return;
    }
    // The file list goes over as JSON text: nothing from a file name is ever
    // written into script source.
    std::string list = "[";
    for (auto& file : files) {
        if (list.size() > 1) list += ',';
        list += "{\"name\":";
        json::append_quoted(list, file.name);
        if (!file.problem.empty()) {
            list += ",\"problem\":";
            json::append_quoted(list, file.problem);
        } else if (!file.bytes) {
            const host::RegisteredFile registered = app_.files().add(file.path);
            list += ",\"handle\":";
            json::append_quoted(list, registered.handle);
            list += ",\"type\":";
            json::append_quoted(list, file.mime);
            list += ",\"size\":" + std::to_string(registered.size);
        } else {
            std::string token = random_token();
            list += ",\"url\":";
            json::append_quoted(list, std::string(config::kOrigin) + config::kDroppedPath + token);
            list += ",\"type\":";
            json::append_quoted(list, file.mime);
            dropped_[token] = std::move(file);
        }
        list += '}';
    }
    list += ']';
    std::string note = "{\"skipped\":" + std::to_string(skipped) +
                       ",\"cap\":" + (capped ? std::to_string(host::kMaxFilesPerIntake) : std::string("0")) + "}";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(at ? "drop" : "open"));
    g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(at ? at->x : 0));
    g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(at ? at->y : 0));
    g_variant_builder_add(&args, "{sv}", "files", g_variant_new_string(list.c_str()));
    g_variant_builder_add(&args, "{sv}", "note", g_variant_new_string(note.c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, "return window.orlinex.drag(kind, x, y, JSON.parse(files), JSON.parse(note));", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orlinex::platform
