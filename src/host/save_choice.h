// Where compressed results go, as the user chose it, kept in the
// application's own settings file (never in the page: the page knows the
// chosen folder only by its display name).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::host {

enum class SaveMode {
    manual,  // results wait in the history for "下载"
    beside,  // each result next to its source file
    folder,  // each result into the chosen folder
};

struct SaveChoice {
    SaveMode mode = SaveMode::manual;
    // The folder last chosen; kept while another mode is on, so that it can
    // be turned back to. Empty when none was ever chosen.
    std::filesystem::path folder;
};

std::string_view mode_word(SaveMode mode);
std::optional<SaveMode> mode_from_word(std::string_view word);

// The settings file: `config_dir`/settings.ini, where `config_dir` is the
// application's folder under the XDG configuration folder by default.
std::filesystem::path default_config_dir();

// The choice kept in `file`; the default (manual) when the file is missing or
// unreadable, or names an unknown mode or a folder mode without a folder.
SaveChoice load_save_choice(const std::filesystem::path& file);
// Keeps the choice in `file` (its folder made if missing), replacing the file
// whole, so that a crash leaves the old or the new one, never a mix. Other
// groups of the file are kept.
Status store_save_choice(const std::filesystem::path& file, const SaveChoice& choice);

// The name a folder is shown by: its last component in the display encoding.
std::string folder_display_name(const std::filesystem::path& folder);

}  // namespace orlinex::host
