// Where a download is saved: inside the download folder, under the name the
// page gave, never over an existing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::host {

// The file name a download may use: the last path component of `suggested`,
// without control characters; "download" when nothing usable remains. It can
// never lead outside the folder it is joined to.
std::string safe_file_name(std::string_view suggested);

// `dir`/name, or the first free "name (1).ext", "name (2).ext", ... in `dir`.
std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view suggested);

// Writes `bytes` into `dir` (made if missing) under the first free name for
// `suggested`, never over an existing file, even one that appears meanwhile.
// Gives the path written, or a text saying why nothing was written.
Result<std::filesystem::path> save_new_file(const std::filesystem::path& dir, std::string_view suggested,
                                            std::string_view bytes);

// The user's download folder: XDG_DOWNLOAD_DIR, else ~/Downloads.
std::filesystem::path default_download_dir();

}  // namespace orlinex::host
