// orlinex-window: the application's window. The `orlinex` command starts it
// (in place of itself, with the same command line) for anything but
// `orlinex compress`, so that the terminal command never loads the toolkit.
#include "platform/app.h"

int main(int argc, char** argv) {
    orlinex::platform::AppOptions options;
    options.arguments.assign(argv + 1, argv + argc);
    return orlinex::platform::run_application(options);
}
