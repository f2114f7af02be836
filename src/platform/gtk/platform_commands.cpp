/*
 * Registers three commands whose handlers decode their arguments, do the work and answer through
 * the responder. Clipboard and file manager work is posted to the main loop and answered from
 * there, while saving a file finishes on the thread that runs the handler. Copying text is the one
 * command that touches the window after registration, so it alone checks the shared flag.
 */
#include "platform/gtk/platform_commands.h"

#include <string>

#include "bridge/json_scan.h"
#include "commands/arguments.h"
#include "host/download_path.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/main_loop.h"

namespace orlinex::platform {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::Responder;

// The result brings its own quotation marks, so callers join it straight into a JSON object.
std::string json_text(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

}  // namespace

void add_platform_commands(app::App& app, AppWindow& window, std::shared_ptr<bool> alive) {
    // The handlers outlive this call, so they keep a plain pointer, which is valid only while the
    // flag is true.
    AppWindow* w = &window;
    // The clipboard belongs to the main loop: the text is handed there. The
    // window keeps offering it to other programs for as long as it runs.
    app.add_command({"copy_text", bridge::Lane::network, [w, alive](Call call, Responder respond) {
                         auto args = commands::CopyTextArgs::decode(std::move(call));
                         if (!args) return respond(Reply::failure(args.error()));
                         post_to_main([w, alive, text = std::move(args->text), respond] {
                             // The flag must be tested first: once it is false, the pointer may no
                             // longer be followed. Testing inside the task matters because the
                             // window can close between posting and running.
                             if (!*alive || w->view() == nullptr) return respond(Reply::failure("窗口已关闭"));
                             gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(w->view())), text.c_str());
                             respond(Reply::success("null"));
                         });
                     }});
    // The folder is fixed for the window's life, so the worker may read it.
    std::filesystem::path downloads = window.downloads_dir();
    app.add_command({"save_download", bridge::Lane::network, [downloads](Call call, Responder respond) {
                         auto args = commands::SaveDownloadArgs::decode(std::move(call));
                         if (!args) return respond(Reply::failure(args.error()));
                         // The bytes are passed as a view into the decoded arguments, which stay
                         // alive until the write returns.
                         auto saved = host::save_new_file(
                             downloads, args->name,
                             std::string_view(reinterpret_cast<const char*>(args->data.data()), args->data.size()));
                         if (!saved) return respond(Reply::failure(saved.error()));
                         // Reports the path really written, since its name can differ from the one
                         // asked for: {"path":"/d/a.webp","folder":"/d"}.
                         respond(Reply::success("{\"path\":" + json_text(saved->string()) +
                                                ",\"folder\":" + json_text(downloads.string()) + "}"));
                     }});
    app.add_command({"open_downloads", bridge::Lane::network, [downloads](Call, Responder respond) {
                         post_to_main([downloads, respond] {
                             // Nothing may have been saved yet, so the folder is made before it is
                             // opened.
                             g_mkdir_with_parents(downloads.c_str(), 0755);
                             g_autofree char* uri = g_filename_to_uri(downloads.c_str(), nullptr, nullptr);
                             if (uri == nullptr) return respond(Reply::failure("无法打开下载文件夹"));
                             // Allocated after the URI check, so the early return leaves nothing
                             // to free; the callback below takes ownership.
                             auto* pending = new Responder(respond);
                             g_app_info_launch_default_for_uri_async(
                                 uri, nullptr, nullptr,
                                 [](GObject*, GAsyncResult* result, gpointer data) {
                                     std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
                                     g_autoptr(GError) error = nullptr;
                                     // The error is filled in just when this returns false, so its
                                     // message is read on that path alone.
                                     if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                                         (*respond)(Reply::success("null"));
                                         return;
                                     }
                                     (*respond)(Reply::failure(std::string("无法打开下载文件夹：") + error->message));
                                 },
                                 pending);
                         });
                     }});
}

}  // namespace orlinex::platform
