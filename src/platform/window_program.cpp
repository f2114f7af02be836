/*
 * Resolves the running executable through procfs, tries two places relative to its folder, and
 * replaces the process with the first program it may execute; failures end in status 101.
 */
#include "platform/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace orlinex::platform {

std::string window_program_path() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto dir = self.parent_path();
    // The build-tree neighbour comes first, so it wins when both exist.
    for (const auto& candidate : {dir / "orlinex-window", dir / ORLINEX_WINDOW_PROGRAM_FROM_BIN}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    }
    return {};
}

int exec_window_program(char** argv) {
    const std::string program = window_program_path();
    if (program.empty()) {
        std::fprintf(stderr, "error: the window's program (orlinex-window) is missing beside %s\n", argv[0]);
        return 101;
    }
    ::execv(program.c_str(), argv);
    // Reached only after execv has failed.
    std::fprintf(stderr, "error: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 101;
}

}  // namespace orlinex::platform
