/*
 * Keeps a table from random handles to files on disk or byte buffers in memory, and turns a handle
 * back into content. Both kinds of registration build the whole record first and take the mutex
 * only to insert it. Lookups hand out copies, so reading a file from disk runs without the lock. A
 * separate function turns a list of records and failures into JSON, leaving out paths and bytes.
 */
#include "host/file_registry.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bridge/json_scan.h"
#include "core/handle.h"

namespace orlinex::host {
namespace {

using GFree = Handle<char, g_free>;

std::string random_handle() {
    std::uint8_t bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues from what it has
    // until all 16 are filled.
    while (got < sizeof(bytes)) {
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string handle;
    for (std::uint8_t b : bytes) {
        // High four bits first, then the low four: byte 0xA7 becomes "a7", so 16 bytes give 32
        // digits.
        handle += kHex[b >> 4];
        handle += kHex[b & 15];
    }
    return handle;
}

// Only the name is given to the guess, with no content, so the file is not opened; an uncertain
// guess counts as unknown.
std::string mime_for_name(const std::string& name) {
    gboolean uncertain = FALSE;
    GFree type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    GFree mime(g_content_type_get_mime_type(type.get()));
    if (!mime || uncertain) return "";
    return mime.get();
}

// The fixed opening comes first, then the shown name instead of the path, then the system's text,
// as in "source file unreadable: a.png: Permission denied".
Error unreadable(const RegisteredFile& file, int error) {
    return fail(std::string(kSourceUnreadable) + ": " + file.name + ": " + std::strerror(error));
}

}  // namespace

std::string display_name(const std::string& path) {
    GFree name(g_filename_display_basename(path.c_str()));
    return name ? name.get() : std::filesystem::path(path).filename().string();
}

RegisteredFile FileRegistry::add(const std::string& path) {
    return add(path, {}, {});
}

RegisteredFile FileRegistry::add(const std::string& path, std::string folder, std::string below) {
    RegisteredFile file;
    file.handle = random_handle();
    file.path = path;
    file.folder = folder.empty() ? std::filesystem::path(path).parent_path().string() : std::move(folder);
    file.below = std::move(below);
    file.name = display_name(path);
    file.mime = mime_for_name(file.name);
    struct stat st {};
    // A failed stat leaves the size at 0 and the file is still registered; the reason comes out
    // when it is read.
    if (stat(path.c_str(), &st) == 0) file.size = static_cast<std::uint64_t>(st.st_size);
    std::lock_guard lock(mutex_);
    files_[file.handle] = file;
    return file;
}

RegisteredFile FileRegistry::add_bytes(std::string name, std::string mime, std::vector<std::uint8_t> bytes) {
    RegisteredFile file;
    file.handle = random_handle();
    file.name = std::move(name);
    file.mime = std::move(mime);
    // The size must be taken before the next line moves the bytes away.
    file.size = bytes.size();
    file.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    std::lock_guard lock(mutex_);
    files_[file.handle] = file;
    return file;
}

std::optional<RegisteredFile> FileRegistry::find(std::string_view handle) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(handle);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

Result<std::vector<std::uint8_t>> FileRegistry::read(std::string_view handle) const {
    auto file = find(handle);
    if (!file) return fail(std::string(kUnknownHandle));
    if (file->bytes) return *file->bytes;
    const int fd = open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(*file, errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The error is saved before close, which may change errno.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        return unreadable(*file, error == 0 ? EINVAL : error);
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        close(fd);
        return unreadable(*file, ENOMEM);
    }
    std::size_t got = 0;
    // A file that grows while it is read is read to its new end.
    for (;;) {
        // A full buffer must grow before the next read, since asking for zero bytes returns 0 and
        // would pass for the end. A 100-byte file fills its buffer, which grows to 65636; the next
        // read gives 0 and the final resize trims it back to 100.
        if (got == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            close(fd);
            return unreadable(*file, error);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

// An unknown handle does nothing. Copies already handed out stay usable, as they share ownership
// of any bytes in memory.
void FileRegistry::forget(std::string_view handle) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(handle);
    if (it != files_.end()) files_.erase(it);
}

std::string files_json(const std::vector<HandedFile>& files) {
    std::string out = "[";
    for (const auto& handed : files) {
        // Only the opening bracket means no entry yet, so the first gets no comma and an empty
        // list gives "[]".
        if (out.size() > 1) out += ',';
        if (const auto* bad = std::get_if<UnreadableFile>(&handed)) {
            out += "{\"name\":";
            json::append_quoted(out, bad->name);
            out += ",\"problem\":";
            json::append_quoted(out, bad->problem);
            out += '}';
            continue;
        }
        const auto& f = std::get<RegisteredFile>(handed);
        out += "{\"handle\":";
        json::append_quoted(out, f.handle);
        out += ",\"name\":";
        json::append_quoted(out, f.name);
        out += ",\"type\":";
        json::append_quoted(out, f.mime);
        out += ",\"size\":" + std::to_string(f.size) + "}";
    }
    return out + "]";
}

}  // namespace orlinex::host
