// The command line of `orlinex compress`: what the user asked for, read from
// the words after "compress", or the usage error that stops the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::cli {

struct CompressCommandLine {
    enum class Action { compress, help, version };
    Action action = Action::compress;
    int quality = 82;  // 1–100, for lossy output
    bool lossless = false;
    std::uint32_t max_side = 0;     // 0: the image's own size
    std::uint32_t target_size = 0;  // the most bytes of each output; 0: no target
    bool animation = false;         // animated GIF/WebP in, animated WebP out
    bool keep_details = false;      // the shooting details kept, without the location
    std::string output_dir;         // empty: beside each source
    unsigned jobs = 0;              // 0: one per usable processor
    bool overwrite = false;
    bool json = false;
    bool paths_from_stdin = false;   // "-" among the paths
    std::vector<std::string> paths;  // as given, "-" left out
};

// Reads the words after "compress". A failure's text says what was wrong
// ("未知选项：--foo"); the caller adds the short usage text.
Result<CompressCommandLine> parse_command_line(const std::vector<std::string>& words);

// The short usage text shown with a usage error, and the whole help.
std::string_view usage_text();
std::string help_text();
std::string version_text();

}  // namespace orlinex::cli
