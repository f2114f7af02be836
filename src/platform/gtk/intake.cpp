// Files arriving from outside the page: drops, open requests, pastes. The
// application registers them (the page gets handles; the host reads a file
// when a command needs it) off the main loop; all of them then end in
// AppWindow::hand_over, which calls the page's one receiving function.
#include "platform/gtk/app_window.h"
#include "platform/gtk/main_loop.h"

namespace orlinex::platform {

void AppWindow::deliver_drop(const std::vector<std::string>& paths, double x, double y) {
    take_paths(paths, DropPoint{x, y});
}

void AppWindow::take_paths(std::vector<std::string> paths, std::optional<DropPoint> at) {
    app_.take_paths(std::move(paths), hand_over_at(at));
}

app::App::HandOverDone AppWindow::hand_over_at(std::optional<DropPoint> at) {
    return [this, alive = alive_, at](app::HandOver files) {
        post_to_main([this, alive, at, files = std::move(files)]() mutable {
            if (*alive) hand_over(std::move(files), at);
        });
    };
}

void AppWindow::hand_over(app::HandOver files, std::optional<DropPoint> at) {
    if (view_ == nullptr) return;
    if (!page_loaded_) {
        before_load_.push_back([this, files = std::move(files), at]() mutable { hand_over(std::move(files), at); });
        return;
    }
    // The file list goes over as JSON text: nothing from a file name is ever
    // written into script source.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(at ? "drop" : "open"));
    g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(at ? at->x : 0));
    g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(at ? at->y : 0));
    g_variant_builder_add(&args, "{sv}", "files", g_variant_new_string(files.files_json.c_str()));
    g_variant_builder_add(&args, "{sv}", "note", g_variant_new_string(files.note_json().c_str()));
    // The call reads the arguments without taking their floating reference:
    // the value is ours to sink and release.
    g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(
        view_, "return window.orlinex.drag(kind, x, y, JSON.parse(files), JSON.parse(note));", -1, arguments, nullptr,
        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orlinex::platform
