#include "cli/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "host/download_path.h"
#include "host/folder_scan.h"

namespace orlinex::cli {

namespace fs = std::filesystem;

namespace {

// The process's file creation mask, read once before any thread starts:
// reading it means setting it, which must never race with a file being made.
mode_t read_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
const mode_t kUmask = read_umask();

std::string system_text(int error) {
    return std::strerror(error);
}

// The part of `file` (found by walking `shown`, the folder as given, whose
// canonical path is `root`) below that folder.
fs::path below_folder(const std::string& file, const std::string& shown, const std::string& root) {
    if (file.size() > shown.size() && file.compare(0, shown.size(), shown) == 0 && file[shown.size()] == '/')
        return fs::path(file.substr(shown.size() + 1));
    // A link inside the folder is taken by its resolved path, which lies inside the root.
    if (file.size() > root.size() && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/')
        return fs::path(file.substr(root.size() + 1));
    return fs::path(file).filename();
}

// The name a folder's mirror gets under the output folder: its last
// component, none for "." or "/" (their content goes straight in).
fs::path mirror_name(std::string shown) {
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    const fs::path name = fs::path(shown).filename();
    if (name.empty() || name == "." || name == ".." || name == "/") return {};
    return name;
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

std::string output_name(std::string_view source_name) {
    std::string base(source_name);
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    return base + ".webp";
}

Plan plan_files(const std::vector<std::string>& paths, const fs::path& output_dir) {
    Plan plan;
    for (const auto& given : paths) {
        const auto intake = host::gather_files({given}, std::numeric_limits<std::size_t>::max());
        plan.skipped += intake.skipped;
        const bool folder = is_folder(given);
        std::string shown = given, root;
        if (folder) {
            while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
            std::error_code ec;
            root = fs::canonical(given, ec).string();
        }
        for (const auto& incoming : intake.files) {
            PlannedFile file;
            file.source = incoming.path;
            file.problem = incoming.problem;
            const fs::path source(incoming.path);
            file.out_name = output_name(source.filename().string());
            if (output_dir.empty()) {
                file.out_dir = source.parent_path();
            } else if (folder) {
                file.out_dir =
                    (output_dir / mirror_name(shown) / below_folder(incoming.path, shown, root).parent_path())
                        .lexically_normal();
            } else {
                file.out_dir = output_dir;
            }
            if (!file.out_dir.has_filename() && file.out_dir.has_parent_path())
                file.out_dir = file.out_dir.parent_path();
            if (file.out_dir.empty()) file.out_dir = ".";
            plan.files.push_back(std::move(file));
        }
    }
    return plan;
}

Result<fs::path> write_output(const fs::path& dir, std::string_view name, std::span<const std::uint8_t> bytes,
                              bool overwrite) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("无法创建文件夹 " + dir.string() + "：" + ec.message());

    // Hidden, so that a folder walk over the output never takes it for an image.
    std::string temp = (dir / ("." + host::safe_file_name(name) + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail("无法写入 " + dir.string() + "：" + system_text(errno));
    auto give_up = [&](int error) -> Result<fs::path> {
        ::unlink(temp.c_str());
        return fail("无法写入 " + dir.string() + "：" + system_text(error));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return give_up(error);
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; a compressed image is as readable as any new file.
    if (::fchmod(fd, 0666 & ~kUmask) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return give_up(error);
    }
    if (::close(fd) != 0) return give_up(errno);

    if (overwrite) {
        const fs::path target = dir / host::safe_file_name(name);
        if (::rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
        return target;
    }
    // Taking the name without replacing makes the check and the rename one
    // step: a file that takes the free name meanwhile sends us on to the next.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path target = host::free_download_path(dir, name);
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return give_up(errno);
        // A file system without the no-replace rename: a hard link fails on an
        // existing name in the same way.
        if (::link(temp.c_str(), target.c_str()) == 0) {
            ::unlink(temp.c_str());
            return target;
        }
        if (errno == EEXIST) continue;
        return give_up(errno);
    }
    return give_up(EEXIST);
}

}  // namespace orlinex::cli
