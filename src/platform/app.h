// Starting the application: the one entry point that main() and the test
// harness share. Nothing here names the windowing toolkit, so another
// platform's port provides this same function.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orlinex::platform {

class AppWindow;

struct AppOptions {
    // Empty: the platform's defaults (the XDG data folder named after the
    // application identifier; the user's download folder).
    std::string data_dir;
    std::string downloads_dir;
    // The command line after the program name: files or folders to open (paths
    // or URIs). With an instance already running, they are handed to it.
    std::vector<std::string> arguments;
    // A test instance runs beside any other instance instead of handing over to it.
    bool test_instance = false;
    // Answers the folder chooser in place of its dialog (the test harness);
    // returns false to let the dialog ask. Takes the folder's path, or nothing
    // for a cancel.
    std::function<bool(std::function<void(std::optional<std::string>)> answer)> choose_folder;
    // Called once the window and its web view exist, before the page loads.
    std::function<void(AppWindow&)> on_window_created;
    // Called once, when the page has finished loading.
    std::function<void(AppWindow&)> on_page_loaded;
};

// Runs the application until its window closes. Returns the process exit
// status: 0 after a normal quit, 101 when the application cannot run (after a
// one-line message on stderr).
int run_application(const AppOptions& options);

}  // namespace orlinex::platform
