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

// The n-th name to try for a download: the safe name for n = 0, then
// "name (1).ext", "name (2).ext", ...
std::string numbered_file_name(std::string_view suggested, unsigned n);
// How many numbered names a save tries before it gives up.
inline constexpr unsigned kMaxNameAttempts = 100;

// `dir`/name, or the first free "name (1).ext", "name (2).ext", ... in `dir`.
std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view suggested);

// Writes `bytes` to `path` as a new file, making its folder if missing. The
// name check and the creation are one step, so an existing file is never
// replaced, even one that appears meanwhile: then it gives false and writes
// nothing. Fails with a text saying why nothing was written.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// The user's download folder: XDG_DOWNLOAD_DIR, else ~/Downloads.
std::filesystem::path default_download_dir();

}  // namespace orlinex::host
