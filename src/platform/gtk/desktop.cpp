/*
 * Carries each desktop request to the main loop as a posted task holding its own copies of the
 * arguments, so the caller may be on another thread and its strings may be gone by then. Outcomes
 * come back through the callback, called on the main loop; writing a file is the exception and
 * runs directly on the caller's thread. Showing a file falls back to opening its folder when the
 * session bus or the file manager gives no answer.
 */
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

namespace {

// Opens the folder with the desktop's default handler of folders, making it
// when missing. On the main loop.
void open_folder(const std::filesystem::path& folder, app::Desktop::Done done) {
    // A folder that already exists counts as success here, so repeated calls are harmless.
    g_mkdir_with_parents(folder.c_str(), 0755);
    g_autoptr(GError) error = nullptr;
    // The conversion needs an absolute path; a relative one gives null with the error set, which
    // is why the message can be read below.
    g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (uri == nullptr) return done(fail(error->message));
    g_app_info_launch_default_for_uri_async(
        uri, nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back the heap copy made for this call, so it is freed on success and failure
            // alike.
            std::unique_ptr<app::Desktop::Done> done(static_cast<app::Desktop::Done*>(data));
            g_autoptr(GError) error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error))
                (*done)(ok_status());
            else
                (*done)(fail(error->message));
        },
        new app::Desktop::Done(std::move(done)));
}

}  // namespace

void GtkDesktop::show_folder(const std::filesystem::path& folder, Done done) {
    post_to_main([folder, done = std::move(done)] { open_folder(folder, done); });
}

void GtkDesktop::show_file(const std::filesystem::path& file, Done done) {
    post_to_main([file, done = std::move(done)] {
        g_autoptr(GError) error = nullptr;
        g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
        if (uri == nullptr) return done(fail(error->message));
        // The connection is shared by the whole process, and a pending call keeps its own
        // reference, so dropping ours at the end of this task is fine.
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) return open_folder(file.parent_path(), done);
        // The file managers' common interface selects the file in its folder;
        // a desktop without one (or whose call fails) gets the folder opened.
        const char* uris[] = {uri, nullptr};
        // The reply arrives after this task has ended, so what the fallback needs travels on the
        // heap: for /d/a.webp that is the folder /d and the callback.
        struct Pending {
            std::filesystem::path folder;
            Done done;
        };
        // "^as" copies the null-terminated array into the message at once, so the URI may be freed
        // before the reply. The wait is limited to 10000 milliseconds.
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                // An error reply, an absent service and a timeout all give null and take the
                // folder route.
                if (reply != nullptr) return pending->done(ok_status());
                open_folder(pending->folder, std::move(pending->done));
            },
            new Pending{file.parent_path(), done});
    });
}

void GtkDesktop::choose_folder(FolderChosen chosen) {
    post_to_main([chooser = chooser_, chosen = std::move(chosen)]() mutable {
        // True means the chooser has taken over answering. It gets a reference, and on false the
        // callback must still be usable, since the dialog takes it next.
        if (chooser && chooser(chosen)) return;
        // GTK 4.8 has no GtkFileDialog yet: the native chooser in its folder mode.
        GApplication* app = g_application_get_default();
        GtkWindow* parent = app != nullptr ? gtk_application_get_active_window(GTK_APPLICATION(app)) : nullptr;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "选择保存压缩结果的文件夹", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, FolderChosen* chosen) {
                // Stays empty on cancel, on closing the dialog and for a location without a local
                // path, so the receiver is answered in each case.
                std::optional<std::filesystem::path> folder;
                if (response == GTK_RESPONSE_ACCEPT) {
                    g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                    g_autofree char* path = file != nullptr ? g_file_get_path(file) : nullptr;
                    if (path != nullptr) folder = path;
                }
                (*chosen)(std::move(folder));
                g_object_unref(dialog);  // the reference gtk_file_chooser_native_new gave
            }),
            new FolderChosen(std::move(chosen)), [](gpointer p, GClosure*) { delete static_cast<FolderChosen*>(p); },
            G_CONNECT_DEFAULT);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

}  // namespace orlinex::platform
