// The main window: a GTK window holding the web view that shows the page,
// serves the application origin and carries the page's command calls.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/app.h"

namespace orlinex::platform {

// One reference to a GObject, released with g_object_unref. Locals use
// g_autoptr; this is for members and captures.
struct GObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Where a drop landed, in web-view coordinates. Files that arrive without a
// place (opened, pasted) have none.
struct DropPoint {
    double x = 0;
    double y = 0;
};

// Asks the user for files to open; calls `answer` once with the chosen paths
// (empty when cancelled). Returns false to let the window's own dialog ask.
using FileChooser = std::function<bool(bool multiple, std::function<void(std::vector<std::string>)> answer)>;

class AppWindow {
public:
    // Builds the window and its web view and starts loading the page; the
    // page's command calls go to `app`, which outlives the window. Downloads
    // go to `options.downloads_dir`, which must be set. Fails with a text when
    // the data folder cannot be made.
    static std::unique_ptr<AppWindow> create(GtkApplication* gtk_app, app::App& app, const AppOptions& options,
                                             std::string& error);
    ~AppWindow();

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const std::filesystem::path& downloads_dir() const { return downloads_dir_; }

    // Hands files to the page as a drop at (x, y) in web-view coordinates:
    // the path a real drop from the desktop takes.
    void deliver_drop(const std::vector<std::string>& paths, double x, double y);
    // Files and folders given to the program (command line, "Open With", a
    // pasted file list, a drop): the application walks and registers them
    // off the main loop, then they go to hand_over.
    void take_paths(std::vector<std::string> paths, std::optional<DropPoint> at);
    // The one way files reach the page, whatever brought them (a callback for
    // the application's intake lane, which posts it to the main loop). Waits
    // for the page to load first.
    app::App::HandOverDone hand_over_at(std::optional<DropPoint> at);
    void hand_over(app::HandOver files, std::optional<DropPoint> at);
    // Ctrl+V outside a text field (platform/gtk/paste.cpp).
    void paste();
    // Drag feedback at (x, y), or the drag leaving the view.
    void deliver_drag_over(double x, double y);
    void deliver_drag_leave();

    // Replaces the dialog that answers the page's file input (the test
    // harness answers it with paths of its own, through the same path).
    void set_file_chooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }
    app::App& app() const { return app_; }

private:
    explicit AppWindow(app::App& app) : app_(app) {}
    void build(GtkApplication* gtk_app, const AppOptions& options);
    void install_policies();
    void install_drop_target();
    void install_file_chooser();
    void choose_files(WebKitFileChooserRequest* request);
    void install_downloads();
    void install_shortcuts(GtkApplication* app);
    void install_paste();
    void set_icon();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    void handle_invoke(WebKitURISchemeRequest* request);
    bool is_own_page(WebKitURISchemeRequest* request) const;
    void read_call_body(WebKitURISchemeRequest* request);
    static void on_call_body_read(GObject* source, GAsyncResult* result, gpointer pending);
    static app::App::ReplySink reply_sink(GRef<WebKitURISchemeRequest> request, std::shared_ptr<bool> alive);
    void serve(WebKitURISchemeRequest* request, std::string_view path);
    void call_page_drag(const char* kind, double x, double y, const std::string& files_json);

    // A call whose body is being read.
    struct PendingCall {
        AppWindow* self;
        std::shared_ptr<bool> alive;
        GRef<WebKitURISchemeRequest> request;
    };

    app::App& app_;
    AppOptions options_;
    std::filesystem::path data_dir_;
    std::filesystem::path downloads_dir_;
    // Owned by the application and the window respectively; cleared when the
    // window is destroyed.
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GRef<WebKitWebContext> context_;
    GRef<WebKitNetworkSession> session_;
    bool page_loaded_ = false;
    // Cleared when the window goes, so that late replies from worker threads
    // find nothing to settle.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Hand-overs that arrived before the page could take them.
    std::vector<std::function<void()>> before_load_;
    FileChooser file_chooser_;
};

}  // namespace orlinex::platform
