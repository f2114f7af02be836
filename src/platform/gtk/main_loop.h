// The one way back to the UI thread.
#pragma once

#include <functional>

namespace orlinex::platform {

// Runs `task` on the GLib main loop's thread. Safe from any thread. GLib
// documents g_idle_add_full as callable from any thread: it takes the default
// context's lock itself.
void post_to_main(std::function<void()> task);

}  // namespace orlinex::platform
