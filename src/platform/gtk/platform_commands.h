// Commands that need the desktop rather than a library: the clipboard, the
// download folder and the file manager.
#pragma once

#include <memory>

#include "app/app.h"

namespace orlinex::platform {

class AppWindow;

// copy_text {text}: puts the text on the system clipboard.
// save_download {name, data}: writes a result into the download folder under a
//   free name; gives {path, folder}.
// open_downloads {}: shows the download folder in the file manager.
// `alive` turns false when the window goes; calls after that do nothing.
void add_platform_commands(app::App& app, AppWindow& window, std::shared_ptr<bool> alive);

}  // namespace orlinex::platform
