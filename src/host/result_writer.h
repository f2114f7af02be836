// Writing a compressed result into a folder on disk: whole or not at all, and
// never over a file that is already there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::host {

// Where a result goes: `folder` must exist (the folder the user chose, or the
// source's own); `below` holds the sub-folders to keep beneath it ("Photos/2024"
// for a file of a dropped folder "Photos"), made as needed; `name` is the file
// name wished for.
struct ResultPlace {
    std::filesystem::path folder;
    std::filesystem::path below;
    std::string name;
};

// Whether `below` may be joined to a folder: relative, and made of plain
// names only (no "..", ".", empty or absolute part), so that it cannot lead
// outside the folder.
bool is_plain_relative(const std::filesystem::path& below);

// Writes `bytes` at `place` through a hidden temporary file in the target
// folder, flushed to disk before it takes its name, so that no name ever holds
// a partial file and a failure leaves nothing behind. With `overwrite` false an
// existing name is left alone, byte for byte, and the first free "name (1).ext",
// "name (2).ext", ... is taken, even against a file that appears meanwhile.
// Gives the path written, or fails with the reason alone (write_failure_reason):
// the caller names the folder as the user knows it.
Result<std::filesystem::path> write_result(const ResultPlace& place, std::span<const std::uint8_t> bytes,
                                           bool overwrite = false);

// The reason a write failed, in the words the page shows ("没有写入权限", ...).
std::string write_failure_reason(int error);

// The name a result of `source_name` is saved as: its name less the last
// extension, plus ".webp".
std::string result_name(std::string_view source_name);

}  // namespace orlinex::host
