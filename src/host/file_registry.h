// Files the user handed to the application (picked, dropped), known to the
// page only by an unguessable handle. The page never holds a file's bytes or
// its path: it asks for the work to be done on a handle, and the host reads
// the file from disk when the work needs it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::host {

struct RegisteredFile {
    std::string handle;  // 32 hex digits from the system's random source
    std::string path;
    std::string name;        // the file name as shown to the user
    std::string mime;        // guessed from the name; empty when unknown
    std::uint64_t size = 0;  // when it was registered
};

class FileRegistry {
public:
    // Registers a file the user gave. The same path given twice gets two
    // handles: each is a choice of its own.
    RegisteredFile add(const std::string& path);
    std::optional<RegisteredFile> find(std::string_view handle) const;
    // The file's whole content as it is on disk now. Fails with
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

// The registered files as the page receives them: a JSON array of
// {"handle","name","type","size"} (no path).
std::string files_json(const std::vector<RegisteredFile>& files);

}  // namespace orlinex::host
