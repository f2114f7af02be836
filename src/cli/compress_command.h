// `orlinex compress`: the application's compression without its window. It
// runs the compress_image command on the compression lane, within the memory
// budget, exactly as the window does for a file the user handed over, and
// writes each result next to its source or into an output folder. Nothing here
// touches a display, a toolkit or a session bus.
#pragma once

#include <string>
#include <vector>

namespace orlinex::cli {

// Exit statuses of the command.
inline constexpr int kExitAllDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Runs the command on the words after "compress" and gives its exit status.
int run_compress_command(const std::vector<std::string>& words);

}  // namespace orlinex::cli
