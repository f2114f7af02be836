// What a drop, an open request or a pasted file list brings in: the paths as
// given, folders replaced by the images inside them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orlinex::host {

// The most files one drop (or one open request, one paste) may bring in.
inline constexpr std::size_t kMaxFilesPerIntake = 10000;

struct IncomingFile {
    std::string path;
    // Empty, or why the file cannot be read, in the words the page shows.
    std::string problem;
    // The folder the file was found in, as walked (a link's own folder, not
    // its target's); empty for a file given by itself (its own folder).
    std::string folder;
    // For a file inside a given folder: the folders from that folder's
    // parent down to the file ("Photos/2024" for Photos/2024/a.jpg when
    // Photos was given); empty for a file given by itself.
    std::string below;
};

struct Intake {
    std::vector<IncomingFile> files;
    // Files inside given folders that are not images by their first bytes.
    std::size_t skipped = 0;
    // True when the cap was reached and further files were left out.
    bool capped = false;
};

// Takes the given paths in order. A file is taken as it is (the compressor
// judges it), with a problem text when it is missing or unreadable. A folder
// contributes the images inside it, recursively, in the order a file manager
// lists names; hidden entries are skipped, and a symbolic link is followed only
// to a file that stays inside the folder. At most `cap` files are taken.
Intake gather_files(const std::vector<std::string>& paths, std::size_t cap = kMaxFilesPerIntake);

}  // namespace orlinex::host
