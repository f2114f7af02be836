// Everything the user handed to the application (picked, dropped, opened,
// pasted), known to the page only by an unguessable handle. The page never
// holds a file's bytes or its path: it asks for the work to be done on a
// handle, and the host reads the file from disk when the work needs it. An
// image that exists only in memory (a pasted screenshot) is held here too,
// under a handle like any file's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace orlinex::host {

struct RegisteredFile {
    std::string handle;  // 32 hex digits from the system's random source
    std::string path;
    std::string name;        // the file name as shown to the user
    std::string mime;        // guessed from the name; empty when unknown
    std::uint64_t size = 0;  // when it was registered
    // Where the user sees the file: the folder it was found in (empty for a
    // file held in memory), and for a file of a given folder the folders from
    // that folder's parent down to it ("Photos/2024"), which a copy elsewhere
    // keeps.
    std::string folder;
    std::string below;
    // The content of a file held in memory; none for a file on disk (`path`).
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// A file that was handed over but cannot be read: the page shows its name
// and the reason, in order among the others.
struct UnreadableFile {
    std::string name;
    std::string problem;
};

class FileRegistry {
public:
    // Registers a file the user gave. The same path given twice gets two
    // handles: each is a choice of its own.
    RegisteredFile add(const std::string& path);
    // The same, for a file found in `folder` (empty: the folder of `path`),
    // `below` the parent of a folder the user gave (RegisteredFile::below).
    RegisteredFile add(const std::string& path, std::string folder, std::string below);
    // Registers content held in memory under the name the user sees.
    RegisteredFile add_bytes(std::string name, std::string mime, std::vector<std::uint8_t> bytes);
    std::optional<RegisteredFile> find(std::string_view handle) const;
    // The file's whole content as it is on disk now (or as held in memory). Fails with
    // kUnknownHandle, or with kSourceUnreadable and the system's reason.
    Result<std::vector<std::uint8_t>> read(std::string_view handle) const;
    void forget(std::string_view handle);

private:
    mutable std::mutex mutex_;
    std::map<std::string, RegisteredFile, std::less<>> files_;
};

inline constexpr std::string_view kUnknownHandle = "unknown file handle";
// The opening of the text of a file that could not be read; the page knows it.
inline constexpr std::string_view kSourceUnreadable = "source file unreadable";

// The name a file on disk is shown by: its base name, in the display encoding.
std::string display_name(const std::string& path);

// One file of a hand-over, as the page receives it.
using HandedFile = std::variant<RegisteredFile, UnreadableFile>;

// The handed-over files as the page receives them, in order: a JSON array of
// {"handle","name","type","size"} (no path, no bytes) and, for a file that
// cannot be read, {"name","problem"}.
std::string files_json(const std::vector<HandedFile>& files);

}  // namespace orlinex::host
