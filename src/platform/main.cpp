// Orlinex: compresses images into WebP on the user's own machine.
//
// `orlinex compress …` is the command for terminals and scripts: it runs here,
// without a display. Anything else opens the window (a file named "compress"
// is reached as ./compress): the window's program takes this process's place.
// It is a program of its own so that the command never loads the toolkit and
// the web view, whose libraries alone take longer to load than a small image
// takes to compress.
#include <cstring>

#include "cli/compress_command.h"
#include "platform/window_program.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "compress") == 0)
        return orlinex::cli::run_compress_command({argv + 2, argv + argc});
    return orlinex::platform::exec_window_program(argv);
}
