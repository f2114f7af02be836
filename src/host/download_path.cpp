/*
 * Makes a usable file name from a suggested one, finds a free path for it in a folder and writes
 * the bytes there as a new file. Finding a free path reserves nothing, so another program can
 * still take the name; write_new_file then answers false and leaves that file alone.
 */
#include "host/download_path.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orlinex::host {

std::string safe_file_name(std::string_view suggested) {
    // Keep only what follows the last separator of either kind.
    if (auto cut = suggested.find_last_of("/\\"); cut != std::string_view::npos) suggested = suggested.substr(cut + 1);
    std::string name;
    for (char c : suggested) {
        unsigned char u = static_cast<unsigned char>(c);
        // Drops control characters only. Bytes from 0x80 up stay, so UTF-8 names survive.
        if (u < 0x20 || u == 0x7F) continue;
        name += c;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Tested after the clean-up because that can empty a name or bare the dots: "a/" and ". " both
    // end here.
    if (name.empty() || name == "." || name == "..") return "download";
    // File systems limit a name to 255 bytes; cut at a UTF-8 boundary, keeping the extension.
    if (name.size() > 200) {
        std::string ext;
        // The length counts the dot; a longer ending is treated as part of the name. For 300 bytes
        // ending in ".webp", 5 are set aside and at most 195 kept before them. Stopping at 200
        // leaves room for the number added by numbered_file_name.
        if (auto dot = name.rfind('.'); dot != std::string::npos && name.size() - dot <= 16) ext = name.substr(dot);
        size_t keep = 200 - ext.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + ext;
    }
    return name;
}

std::string numbered_file_name(std::string_view suggested, unsigned n) {
    std::string name = safe_file_name(suggested);
    if (n == 0) return name;
    std::string stem = name, ext;
    // "photo.webp" -> "photo" + ".webp"; a leading dot alone (".webp") is no extension.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    return stem + " (" + std::to_string(n) + ")" + ext;
}

std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view suggested) {
    std::error_code ec;
    std::filesystem::path candidate = dir / numbered_file_name(suggested, 0);
    // symlink_status does not follow links, so a dangling link counts as a taken name. A taken
    // "a.png" leads to "a (1).png", then "a (2).png".
    for (unsigned n = 1; std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found;
         ++n) {
        candidate = dir / numbered_file_name(suggested, n);
    }
    return candidate;
}

Result<bool> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    if (g_mkdir_with_parents(path.parent_path().c_str(), 0755) != 0)
        return fail(std::string("无法创建文件夹：") + g_strerror(errno));
    // O_EXCL makes the name check and the creation one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return false;
    if (fd < 0) return fail(std::string("无法写入：") + g_strerror(errno));
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so it goes on from `done`, and an interrupted call
    // is simply repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close and unlink may overwrite errno.
            int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return fail(std::string("无法写入：") + g_strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close. The incomplete file is removed, which
    // also frees its name.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(path.c_str());
        return fail(std::string("无法写入：") + g_strerror(error));
    }
    return true;
}

std::filesystem::path default_download_dir() {
    // GLib gives null when no download folder is configured.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr) return dir;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace orlinex::host
