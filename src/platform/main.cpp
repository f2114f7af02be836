// Orlinex: compresses images into WebP on the user's own machine.
#include "platform/app.h"

int main() {
    return orlinex::platform::run_application({});
}
