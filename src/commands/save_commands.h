// Where compressed results go, on the desktop lane:
//   save_to_choice {}: the choice as the page shows it:
//     {mode: "manual"|"beside"|"folder", folder: display name or null}.
//   set_save_to {mode}: switches to a mode ("folder": the folder chosen
//     before); gives the choice.
//   choose_save_folder {}: the desktop's folder chooser; the folder chosen
//     becomes the place results go. Gives the choice, the same as before when
//     the user cancelled.
//   save_result {handle, name, data}: writes a result where the choice says
//     (nothing in manual mode: {saved: false}); gives {saved: true, name,
//     folder, token} with the file's name and its folder's display name.
//   show_saved {token}: shows that file in the file manager.
// The chosen folder is kept in the host's settings file; the page never
// holds a path.
#pragma once

#include <filesystem>
#include <memory>

#include "bridge/dispatch.h"
#include "host/desktop.h"

namespace orlinex::host {
class FileRegistry;
}

namespace orlinex::commands {

// Adds the five commands to `table`. The choice is read from and kept in
// `settings_file`; sources are looked up in `files`.
void add_save_commands(bridge::CommandTable& table, std::shared_ptr<host::Desktop> desktop,
                       std::shared_ptr<const host::FileRegistry> files, std::filesystem::path settings_file);

}  // namespace orlinex::commands
