#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell.h"
#include "platform/app.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/desktop.h"

namespace orlinex::platform {

namespace {

std::vector<std::string> open_request_paths(GFile** files, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // A location that is no local file cannot be read; its URI then names
        // it in the failure the page shows.
        g_autofree char* path = g_file_get_path(files[i]);
        g_autofree char* uri = path != nullptr ? nullptr : g_file_get_uri(files[i]);
        paths.emplace_back(path != nullptr ? path : uri);
    }
    return paths;
}

struct AppState {
    const AppOptions* options;
    std::unique_ptr<app::App> app;  // made with the window, dropped after it
    std::unique_ptr<AppWindow> window;
    std::string error;
};

void on_activate(GtkApplication* app, AppState* state) {
    // A second start of a unique instance lands here again: show the one window.
    if (state->window) {
        if (state->window->window() != nullptr) gtk_window_present(state->window->window());
        return;
    }
    AppOptions options = *state->options;
    if (options.downloads_dir.empty()) options.downloads_dir = app::shell::default_download_dir();
    FolderChooser chooser;
    if (options.choose_folder) {
        chooser = [ask = options.choose_folder](app::Desktop::FolderChosen& chosen) {
            return ask([chosen](std::optional<std::string> folder) {
                chosen(folder ? std::optional<std::filesystem::path>(*folder) : std::nullopt);
            });
        };
    }
    state->app = std::make_unique<app::App>(std::make_shared<GtkDesktop>(options.downloads_dir, std::move(chooser)));
    state->window = AppWindow::create(app, *state->app, options, state->error);
    if (!state->window) g_application_quit(G_APPLICATION(app));
}

// Closing the windows ends the application the same way the close button
// does. Destroying a window removes it from the application's list, so the
// loop walks a copy, and reads each next link before the window goes.
void close_all_windows(GtkApplication* app) {
    g_autoptr(GList) windows = g_list_copy(gtk_application_get_windows(app));
    for (GList* it = windows; it != nullptr; it = it->next) gtk_window_destroy(GTK_WINDOW(it->data));
}

// Files from the command line, "Open With" or a second start (which sends them
// here over D-Bus, already resolved against its own working folder).
void on_open(GtkApplication* app, GFile** files, int count, const char*, AppState* state) {
    on_activate(app, state);
    if (!state->window) return;
    state->window->take_paths(open_request_paths(files, count), std::nullopt);
}

}  // namespace

int run_application(const AppOptions& options) {
    if (!gtk_init_check()) {
        std::fprintf(stderr, "error: running the application failed: cannot open the display\n");
        return 101;
    }
    g_set_prgname(app::shell::app_id());
    g_set_application_name(app::shell::product_name());

    auto flags = static_cast<GApplicationFlags>(
        (options.test_instance ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS) | G_APPLICATION_HANDLES_OPEN);
    g_autoptr(GtkApplication) app = gtk_application_new(app::shell::app_id(), flags);
    AppState state{&options, nullptr, nullptr, {}};
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), &state);
    g_signal_connect(app, "open", G_CALLBACK(on_open), &state);

    g_autoptr(GSimpleAction) quit = g_simple_action_new("quit", nullptr);
    g_signal_connect_swapped(quit, "activate", G_CALLBACK(close_all_windows), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));

    // The program has no options of its own: everything after its name is a
    // file (GApplication itself answers --help and refuses unknown options).
    std::vector<char*> argv = {const_cast<char*>(app::shell::app_id())};
    for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(app), static_cast<int>(argv.size() - 1), argv.data());
    state.window.reset();
    state.app.reset();
    if (!state.error.empty()) {
        std::fprintf(stderr, "error: running the application failed: %s\n", state.error.c_str());
        return 101;
    }
    return status;
}

}  // namespace orlinex::platform
