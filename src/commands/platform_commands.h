// The desktop's commands, on the desktop lane:
//   copy_text {text}: puts the text on the clipboard.
//   save_download {name, data}: writes a result into the download folder under
//     the first free name for `name` ("name (1).webp", ...); gives {path, folder}.
//   open_downloads {}: shows the download folder in the file manager.
#pragma once

#include <memory>

#include "bridge/dispatch.h"
#include "commands/platform_arguments.h"
#include "host/desktop.h"

namespace orlinex::commands {

bridge::Reply save_download(SaveDownloadArgs args, host::Desktop& desktop);

// Adds the three commands to `table`; each call keeps `desktop` alive.
void add_desktop_commands(bridge::CommandTable& table, std::shared_ptr<host::Desktop> desktop);

}  // namespace orlinex::commands
