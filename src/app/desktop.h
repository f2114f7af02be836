// The desktop services a platform port implements for the application: the
// clipboard, writing a file where the user keeps downloads, showing a folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "host/desktop.h"

namespace orlinex::app {

using host::Desktop;

// Writes `bytes` to `path` as a new file, making its folder when missing, and
// never over an existing file: what Desktop::write_new_file does on a
// platform whose files are plain files.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orlinex::app
