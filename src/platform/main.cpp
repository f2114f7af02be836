// Orlinex: compresses images into WebP on the user's own machine.
#include "platform/app.h"

int main(int argc, char** argv) {
    orlinex::platform::AppOptions options;
    options.arguments.assign(argv + 1, argv + argc);
    return orlinex::platform::run_application(options);
}
