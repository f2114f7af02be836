#include "host/result_writer.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.h"
#include "host/download_path.h"

namespace orlinex::host {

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

Error failed(int error) {
    return fail(write_failure_reason(error));
}

// The hidden temporary file, removed unless it was given its name.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const char* c_str() const { return path_.c_str(); }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// Makes each folder of `below` under `folder` (which must exist already).
Status make_folders(const fs::path& folder, const fs::path& below) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return failed(errno);
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
    fs::path at = folder;
    for (const auto& part : below) {
        at /= part;
        if (::mkdir(at.c_str(), 0777) == 0 || errno == EEXIST) continue;
        return failed(errno);
    }
    if (::stat(at.c_str(), &st) != 0) return failed(errno);
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
    return ok_status();
}

}  // namespace

bool is_plain_relative(const fs::path& below) {
    if (below.is_absolute() || below.has_root_name() || below.has_root_directory()) return false;
    for (const auto& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    }
    return true;
}

std::string write_failure_reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "没有写入权限";
        case EROFS:
            return "只读的文件系统";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "磁盘空间不足";
        case ENOENT:
            return "文件夹不存在";
        case ENOTDIR:
            return "不是文件夹";
        case EEXIST:
            return "没有空闲的文件名";
        default:
            return std::string("无法写入（") + g_strerror(error) + "）";
    }
}

std::string result_name(std::string_view source_name) {
    std::string base = safe_file_name(source_name);
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    return base + ".webp";
}

Result<fs::path> write_result(const ResultPlace& place, std::span<const std::uint8_t> bytes, bool overwrite) {
    if (!is_plain_relative(place.below)) return failed(EINVAL);
    if (auto made = make_folders(place.folder, place.below); !made) return std::move(made).take_error();
    const fs::path dir = place.below.empty() ? place.folder : place.folder / place.below;
    const std::string name = safe_file_name(place.name);

    // Hidden, so that a folder walk over the output never takes it for an image.
    std::string temp_path = (dir / ("." + name + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0) return failed(errno);
    TempFile temp(temp_path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; a compressed image is as readable as any new file.
    if (::fchmod(fd.get(), 0666 & ~kUmask) != 0 || ::fsync(fd.get()) != 0) return failed(errno);
    if (const int error = fd.close(); error != 0) return failed(error);

    if (overwrite) {
        const fs::path target = dir / name;
        if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
        temp.keep();
        return target;
    }
    // Taking the name without replacing makes the check and the rename one
    // step: a file that takes the free name meanwhile sends us on to the next.
    for (unsigned n = 0; n < 10 * kMaxNameAttempts; ++n) {
        const fs::path target = dir / numbered_file_name(name, n);
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            temp.keep();
            return target;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return failed(errno);
        // A file system without the no-replace rename: a hard link fails on an
        // existing name in the same way.
        if (::link(temp.c_str(), target.c_str()) == 0) return target;  // the temporary name goes with `temp`
        if (errno == EEXIST) continue;
        return failed(errno);
    }
    return failed(EEXIST);
}

}  // namespace orlinex::host
