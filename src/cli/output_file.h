// Where a compressed file goes and how it gets there: whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::cli {

// One file to compress and where its result goes.
struct PlannedFile {
    std::string source;
    std::filesystem::path out_dir;
    std::string out_name;  // "photo.webp" for "photo.jpg"
    std::string problem;   // non-empty: the file cannot be read, with why
};

struct Plan {
    std::vector<PlannedFile> files;
    std::size_t skipped = 0;  // files inside folders that are not images
};

// The source name less its last extension, plus ".webp".
std::string output_name(std::string_view source_name);

// The files the given paths name, in order, folders walked as a dropped folder
// is. A file's result goes beside it, or into `output_dir` when given; a folder's
// files keep their places below `output_dir`/<the folder's name>.
Plan plan_files(const std::vector<std::string>& paths, const std::filesystem::path& output_dir);

// Writes `bytes` as `dir`/`name` (the folder made if missing) through a hidden
// temporary file in the same folder, flushed to disk before it takes the name,
// so that the name never holds a partial file. Without `overwrite` an existing
// name is left alone and the first free "name (1).webp", "name (2).webp", ... is
// taken, even against a file that appears meanwhile. Gives the path written.
Result<std::filesystem::path> write_output(const std::filesystem::path& dir, std::string_view name,
                                           std::span<const std::uint8_t> bytes, bool overwrite);

}  // namespace orlinex::cli
