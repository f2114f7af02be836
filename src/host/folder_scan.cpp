#include "host/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/unique_fd.h"
#include "image/decode.h"

namespace orlinex::host {
namespace {

std::string problem_for(int error) {
    switch (error) {
        case ENOENT:
            return "找不到该文件";
        case EACCES:
        case EPERM:
            return "没有读取权限";
        case EISDIR:
            return "这是一个文件夹";
        default:
            return std::string("无法读取（") + g_strerror(error) + "）";
    }
}

// The canonical path, or empty when it cannot be resolved.
std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool is_inside(const std::string& path, const std::string& root) {
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

bool looks_like_image(int fd) {
    std::array<std::uint8_t, 16> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return image::detect_format(std::span<const std::uint8_t>(head.data(), got)).has_value();
}

class Walker {
public:
    Walker(Intake& out, std::size_t cap) : out_(out), cap_(cap) {}

    // True once a file had to be refused: the walk stops there, so that the
    // cap is reported only when something was really left out.
    bool full() const { return out_.capped; }

    void take(std::string path, std::string problem = {}, std::string folder = {}, std::string below = {}) {
        if (out_.files.size() >= cap_) {
            out_.capped = true;
            return;
        }
        out_.files.push_back({std::move(path), std::move(problem), std::move(folder), std::move(below)});
    }

    // `dir_fd` is an open folder at `dir_path`, `below` its place under the
    // given folder's parent; `root` is the canonical path of the folder the
    // user gave, which no link may lead out of.
    void walk(int dir_fd, const std::string& dir_path, const std::string& below, const std::string& root) {
        UniqueFd listing_fd(::dup(dir_fd));
        if (listing_fd.get() < 0) return;
        DIR* dir = ::fdopendir(listing_fd.get());
        if (dir == nullptr) return;
        listing_fd.release();                                    // the DIR stream owns it now
        std::vector<std::pair<std::string, std::string>> names;  // sort key, name
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
            gchar* key = g_utf8_collate_key_for_filename(entry->d_name, -1);
            names.emplace_back(key, entry->d_name);
            g_free(key);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const auto& [key, name] : names) {
            if (full()) return;
            visit(dir_fd, dir_path, below, name, root);
        }
    }

private:
    void visit(int dir_fd, const std::string& dir_path, const std::string& below, const std::string& name,
               const std::string& root) {
        const std::string path = dir_path + "/" + name;
        auto take_here = [&](std::string file, std::string problem = {}) {
            take(std::move(file), std::move(problem), dir_path, below);
        };
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            UniqueFd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0) walk(sub.get(), path, below.empty() ? name : below + "/" + name, root);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            UniqueFd file(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (file.get() < 0) return take_here(path, problem_for(errno));
            if (looks_like_image(file.get()))
                take_here(path);
            else
                ++out_.skipped;
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            // Only a link to a file that stays inside the folder is followed,
            // and the file is then taken by its resolved path, so that the
            // link cannot be turned elsewhere between this check and the read.
            // Links to folders are not followed: they add nothing the walk
            // does not already reach, or lead out.
            std::string target = real_path(path);
            if (target.empty() || !is_inside(target, root)) return;
            struct stat tst {};
            if (::stat(target.c_str(), &tst) != 0 || !S_ISREG(tst.st_mode)) return;
            UniqueFd file(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (file.get() < 0) return take_here(target, problem_for(errno));
            if (looks_like_image(file.get()))
                take_here(target);
            else
                ++out_.skipped;
        }
        // Sockets, pipes and devices are not files to compress.
    }

    Intake& out_;
    std::size_t cap_;
};

}  // namespace

Intake gather_files(const std::vector<std::string>& paths, std::size_t cap) {
    Intake out;
    Walker walker(out, cap);
    for (const auto& path : paths) {
        if (walker.full()) break;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            walker.take(path, problem_for(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The folder the user named may itself be reached through a link;
            // that one is followed, what lies inside is judged against it.
            std::string root = real_path(path);
            UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (root.empty() || dir.get() < 0) continue;
            std::string shown = path;
            while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
            // The folder keeps its own name where its files are mirrored; its
            // canonical name, so that a path given as "x/.." mirrors as what
            // it is. The root of the file system has none.
            const std::string name = root == "/" ? std::string() : root.substr(root.rfind('/') + 1);
            walker.walk(dir.get(), shown, name, root);
            continue;
        }
        // A single file is tried as it is: the compressor's refusal names the
        // reason for a file that is not an image.
        UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        walker.take(path, file.get() < 0 ? problem_for(errno) : std::string());
    }
    return out;
}

}  // namespace orlinex::host
