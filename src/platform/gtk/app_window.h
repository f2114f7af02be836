// The main window: a GTK window holding the web view that shows the page,
// serves the application origin and carries the page's command calls.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "commands/commands.h"
#include "platform/app.h"

namespace orlinex::net {
class Runtime;
}
namespace orlinex::keyring {
class SessionStore;
}
namespace orlinex::host {
class FileRegistry;
}

namespace orlinex::platform {

// Asks the user for files to open; calls `answer` once with the chosen paths
// (empty when cancelled). Returns false to let the default dialog ask.
using FileChooser = std::function<bool(bool multiple, std::function<void(std::vector<std::string>)> answer)>;

class AppWindow {
public:
    // Builds the window and its web view and starts loading the page. Fails
    // with a text when the data folder cannot be made.
    static std::unique_ptr<AppWindow> create(GtkApplication* app, const AppOptions& options, std::string& error);
    ~AppWindow();

    GtkWindow* window() const { return window_; }
    WebKitWebView* view() const { return view_; }
    const std::filesystem::path& downloads_dir() const { return downloads_dir_; }

    // Hands files to the page as a drop at (x, y) in web-view coordinates:
    // the path a real drop from the desktop takes.
    void deliver_drop(const std::vector<std::string>& paths, double x, double y);
    // Drag feedback at (x, y), or the drag leaving the view.
    void deliver_drag_over(double x, double y);
    void deliver_drag_leave();

    // Replaces the dialog that answers the page's file input (the test
    // harness answers it with paths of its own, through the same path).
    void set_file_chooser(FileChooser chooser) { file_chooser_ = std::move(chooser); }
    // The compression lane's counts, for the test harness.
    commands::CompressionStats compression_stats() const { return compression_lane_->stats(); }

private:
    AppWindow() = default;
    void build(GtkApplication* app, const AppOptions& options);
    void install_policies();
    void install_drop_target();
    void install_file_chooser();
    void choose_files(WebKitFileChooserRequest* request);
    void deliver_chosen(const std::vector<std::string>& paths);
    void install_downloads();
    void install_shortcuts(GtkApplication* app);
    void set_icon();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    void handle_invoke(WebKitURISchemeRequest* request);
    void call_page_drag(const char* kind, double x, double y, const std::string& files_json);

    AppOptions options_;
    std::filesystem::path data_dir_;
    std::filesystem::path downloads_dir_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    bool page_loaded_ = false;
    // Cleared when the window goes, so that late replies from worker threads
    // find nothing to settle.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<host::FileRegistry> files_;
    FileChooser file_chooser_;

    // Command lanes. The runtime outlives the dispatcher's use of it.
    std::unique_ptr<net::Runtime> runtime_;
    std::unique_ptr<bridge::Executor> network_lane_;
    std::unique_ptr<commands::CompressionLane> compression_lane_;
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

}  // namespace orlinex::platform
