// Orlinex: compresses images into WebP on the user's own machine.
//
// `orlinex compress …` is the command for terminals and scripts: it is handed
// its words before any toolkit starts, so it runs without a display. Anything
// else opens the window (a file named "compress" is reached as ./compress).
#include <cstring>

#include "cli/compress_command.h"
#include "platform/app.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "compress") == 0)
        return orlinex::cli::run_compress_command({argv + 2, argv + argc});
    orlinex::platform::AppOptions options;
    options.arguments.assign(argv + 1, argv + argc);
    return orlinex::platform::run_application(options);
}
