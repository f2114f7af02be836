/*
 * Turns the paths given on a command line into a list of sources with an output place for each,
 * and writes one result at a time. plan_files gathers each path on its own, names the outputs and
 * settles their folders; creating those folders is left to write_output, which then hands the
 * bytes to the host's writer. The two share no state: a planned file's out_dir and out_name are
 * what a caller passes on.
 */
#include "cli/output_file.h"

#include <limits>

#include "host/folder_scan.h"
#include "host/result_writer.h"

namespace orlinex::cli {

namespace fs = std::filesystem;

namespace {

// The part of `file` (found by walking `shown`, the folder as given, whose
// canonical path is `root`) below that folder.
fs::path below_folder(const std::string& file, const std::string& shown, const std::string& root) {
    // The test for '/' after the prefix keeps a sibling folder from matching: with `shown` "pics",
    // "pics2/a.jpg" has a '2' there and is turned down, while "pics/trip/a.jpg" gives
    // "trip/a.jpg".
    if (file.size() > shown.size() && file.compare(0, shown.size(), shown) == 0 && file[shown.size()] == '/')
        return fs::path(file.substr(shown.size() + 1));
    // A link inside the folder is taken by its resolved path, which lies inside the root.
    if (file.size() > root.size() && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/')
        return fs::path(file.substr(root.size() + 1));
    // Under neither spelling of the folder, only the file name is kept, so the result lands at the
    // top of the folder's mirror.
    return fs::path(file).filename();
}

// The name a folder's mirror gets under the output folder: its last
// component, none for "." or "/" (their content goes straight in).
fs::path mirror_name(std::string shown) {
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    // The slashes had to go first, since filename() of "pics/" is empty.
    const fs::path name = fs::path(shown).filename();
    // A ".." kept here would make the joined path climb out of the output folder once it is
    // normalised.
    if (name.empty() || name == "." || name == ".." || name == "/") return {};
    return name;
}

bool is_folder(const std::string& path) {
    // With the error_code form a path that is missing or cannot be examined gives false instead of
    // throwing, and is then planned as a file.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

std::string output_name(std::string_view source_name) {
    std::string base(source_name);
    // The `dot > 0` test keeps a name that only starts with a dot: ".jpg" becomes ".jpg.webp",
    // while "a.tar.gz" becomes "a.tar.webp".
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    return base + ".webp";
}

Plan plan_files(const std::vector<std::string>& paths, const fs::path& output_dir) {
    Plan plan;
    for (const auto& given : paths) {
        // One path per call, so that each file found is known to come from `given`, which the
        // mirroring below depends on. The limit is the largest size_t, so the number of files is
        // in effect unbounded.
        const auto intake = host::gather_files({given}, std::numeric_limits<std::size_t>::max());
        plan.skipped += intake.skipped;
        const bool folder = is_folder(given);
        std::string shown = given, root;
        // below_folder looks for a '/' right after `shown`, so a trailing slash left on would make
        // that test miss.
        if (folder) {
            while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
            std::error_code ec;
            root = fs::canonical(given, ec).string();
        }
        for (const auto& incoming : intake.files) {
            PlannedFile file;
            file.source = incoming.path;
            // A file with a problem still gets its full plan entry, so whoever uses the plan must
            // check `problem` first.
            file.problem = incoming.problem;
            const fs::path source(incoming.path);
            file.out_name = output_name(source.filename().string());
            if (output_dir.empty()) {
                file.out_dir = source.parent_path();
            } else if (folder) {
                // For `output_dir` "out", the folder "pics/" and the file "pics/trip/a.jpg", the
                // parts are "out", "pics" and "trip", giving "out/pics/trip".
                file.out_dir =
                    (output_dir / mirror_name(shown) / below_folder(incoming.path, shown, root).parent_path())
                        .lexically_normal();
            } else {
                file.out_dir = output_dir;
            }
            // A file directly in the folder adds an empty last part, which leaves "out/pics/";
            // stepping up once only drops that slash. The root "/" is its own parent and stays as
            // it is.
            if (!file.out_dir.has_filename() && file.out_dir.has_parent_path())
                file.out_dir = file.out_dir.parent_path();
            // A bare "a.jpg" has no parent path, and an empty path cannot be created as a folder,
            // so the current folder is named outright.
            if (file.out_dir.empty()) file.out_dir = ".";
            plan.files.push_back(std::move(file));
        }
    }
    return plan;
}

Result<fs::path> write_output(const fs::path& dir, std::string_view name, std::span<const std::uint8_t> bytes,
                              bool overwrite) {
    std::error_code ec;
    // A folder that already exists is no error here. It has to be there before the write, whose
    // temporary file is made inside it.
    fs::create_directories(dir, ec);
    if (ec) return fail("无法创建文件夹 " + dir.string() + "：" + ec.message());
    auto written = host::write_result({dir, {}, std::string(name)}, bytes, overwrite);
    if (!written) return fail("无法写入 " + dir.string() + "：" + written.error());
    return written;
}

}  // namespace orlinex::cli
