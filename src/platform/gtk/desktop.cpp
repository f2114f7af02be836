#include "platform/gtk/desktop.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/main_loop.h"

namespace orlinex::platform {

void GtkDesktop::copy_text(std::string text, Done done) {
    post_to_main([text = std::move(text), done = std::move(done)] {
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return done(fail("没有显示器"));
        // GDK keeps offering the text to other programs while the process runs.
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
        done(ok_status());
    });
}

Result<bool> GtkDesktop::write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    return app::write_new_file(path, bytes);
}

void GtkDesktop::show_folder(const std::filesystem::path& folder, Done done) {
    post_to_main([folder, done = std::move(done)] {
        g_mkdir_with_parents(folder.c_str(), 0755);
        g_autoptr(GError) error = nullptr;
        g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
        if (uri == nullptr) return done(fail(error->message));
        g_app_info_launch_default_for_uri_async(
            uri, nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                g_autoptr(GError) error = nullptr;
                if (g_app_info_launch_default_for_uri_finish(result, &error))
                    (*done)(ok_status());
                else
                    (*done)(fail(error->message));
            },
            new Done(done));
    });
}

}  // namespace orlinex::platform
