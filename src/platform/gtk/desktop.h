// The desktop's services (app/desktop.h) through GTK and GIO: the display's
// clipboard, the download folder, the default file manager.
#pragma once

#include <filesystem>

#include "app/desktop.h"

namespace orlinex::platform {

class GtkDesktop final : public app::Desktop {
public:
    explicit GtkDesktop(std::filesystem::path downloads) : downloads_(std::move(downloads)) {}

    // The clipboard belongs to the main loop: the text is handed there.
    void copy_text(std::string text, Done done) override;
    std::filesystem::path downloads_folder() const override { return downloads_; }
    Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) override;
    void show_folder(const std::filesystem::path& folder, Done done) override;

private:
    const std::filesystem::path downloads_;
};

}  // namespace orlinex::platform
