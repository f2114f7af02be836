// The desktop's services (app/desktop.h) through GTK and GIO: the display's
// clipboard, the download folder, the file manager (its FileManager1 D-Bus
// interface, else the default handler of folders), the toolkit's folder chooser.
#pragma once

#include <filesystem>
#include <functional>

#include "app/desktop.h"

namespace orlinex::platform {

// Stands in for the folder chooser's dialog (the test harness answers with a
// folder of its own through the same path); returns false to let the dialog ask.
using FolderChooser = std::function<bool(app::Desktop::FolderChosen& chosen)>;

class GtkDesktop final : public app::Desktop {
public:
    explicit GtkDesktop(std::filesystem::path downloads, FolderChooser chooser = {})
        : downloads_(std::move(downloads)), chooser_(std::move(chooser)) {}

    // The clipboard belongs to the main loop: the text is handed there.
    void copy_text(std::string text, Done done) override;
    std::filesystem::path downloads_folder() const override { return downloads_; }
    Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) override;
    void show_folder(const std::filesystem::path& folder, Done done) override;
    void show_file(const std::filesystem::path& file, Done done) override;
    void choose_folder(FolderChosen chosen) override;

private:
    const std::filesystem::path downloads_;
    const FolderChooser chooser_;
};

}  // namespace orlinex::platform
