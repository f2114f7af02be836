/*
 * Runs a task once on the main loop, through an idle source that owns it.
 */
#include "platform/gtk/main_loop.h"

#include <glib.h>

namespace orlinex::platform {

void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source also triggers the destroy notify, which deletes the task.
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace orlinex::platform
