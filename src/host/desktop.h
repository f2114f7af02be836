// The desktop services the application needs: the clipboard, writing a file
// where the user keeps downloads, showing a folder in the file manager. The
// platform unit implements them with its toolkit (platform/gtk/desktop.h);
// another platform's port implements the same few functions, and the tests
// use a fake. The desktop's commands (commands/platform_commands.h) hold
// everything else: argument decoding, the choice of a free file name, the
// texts the page shows.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::host {

class Desktop {
public:
    // How an asynchronous desktop call ended. Called once, on any thread.
    using Done = std::function<void(Status)>;

    virtual ~Desktop() = default;

    // Puts text on the clipboard, offered to other programs for as long as
    // the application runs.
    virtual void copy_text(std::string text, Done done) = 0;

    // Where downloads go; fixed for the application's run.
    virtual std::filesystem::path downloads_folder() const = 0;
    // Writes `bytes` to `path` as a new file, making its folder when missing.
    // Gives false, writing nothing, when a file of that name already exists
    // (even one made at the same moment); fails with the reason nothing was
    // written otherwise. Blocks: called on the desktop lane.
    virtual Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) = 0;

    // Shows the folder in the desktop's file manager, making it when missing.
    virtual void show_folder(const std::filesystem::path& folder, Done done) = 0;

    // Shows the file selected in its folder in the desktop's file manager;
    // where no file manager offers that, opens the folder.
    virtual void show_file(const std::filesystem::path& file, Done done) {
        show_folder(file.parent_path(), std::move(done));
    }

    // Asks the user for a folder with the desktop's own folder chooser. Gives
    // the folder, or nothing when the user cancelled (or there is no chooser).
    // Called once, on any thread.
    using FolderChosen = std::function<void(std::optional<std::filesystem::path>)>;
    virtual void choose_folder(FolderChosen chosen) { chosen(std::nullopt); }
};

}  // namespace orlinex::host
