#include "platform/gtk/platform_commands.h"

#include <string>

#include "bridge/args.h"
#include "bridge/json_scan.h"
#include "core/handle.h"
#include "host/download_path.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/main_loop.h"

namespace orlinex::platform {
namespace {

using bridge::Call;
using bridge::Reply;
using bridge::Responder;
using GFree = Handle<char, g_free>;

std::string json_text(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

}  // namespace

void add_platform_commands(bridge::CommandTable& table, AppWindow& window, std::shared_ptr<bool> alive) {
    AppWindow* w = &window;
    // The clipboard belongs to the main loop: the text is handed there. The
    // window keeps offering it to other programs for as long as it runs.
    table.add({"copy_text", bridge::Lane::network, [w, alive](Call call, Responder respond) {
                   auto args = bridge::Args::parse(call);
                   if (!args) return respond(Reply::failure(args.error()));
                   auto text = args->string("text");
                   if (!text) return respond(Reply::failure(text.error()));
                   post_to_main([w, alive, text = std::move(text).value(), respond] {
                       if (!*alive || w->view() == nullptr) return respond(Reply::failure("窗口已关闭"));
                       gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(w->view())), text.c_str());
                       respond(Reply::success("null"));
                   });
               }});
    // The folder is fixed for the window's life, so the worker may read it.
    std::filesystem::path downloads = window.downloads_dir();
    table.add({"save_download", bridge::Lane::network, [downloads](Call call, Responder respond) {
                   auto args = bridge::Args::parse(call);
                   if (!args) return respond(Reply::failure(args.error()));
                   auto name = args->string("name");
                   if (!name) return respond(Reply::failure(name.error()));
                   auto data = args->bytes("data");
                   if (!data) return respond(Reply::failure(data.error()));
                   auto saved = host::save_new_file(
                       downloads, *name, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
                   if (!saved) return respond(Reply::failure(saved.error()));
                   respond(Reply::success("{\"path\":" + json_text(saved->string()) +
                                          ",\"folder\":" + json_text(downloads.string()) + "}"));
               }});
    table.add({"open_downloads", bridge::Lane::network, [downloads](Call, Responder respond) {
                   post_to_main([downloads, respond] {
                       g_mkdir_with_parents(downloads.c_str(), 0755);
                       GFree uri(g_filename_to_uri(downloads.c_str(), nullptr, nullptr));
                       if (!uri) return respond(Reply::failure("无法打开下载文件夹"));
                       auto* pending = new Responder(respond);
                       g_app_info_launch_default_for_uri_async(
                           uri.get(), nullptr, nullptr,
                           [](GObject*, GAsyncResult* result, gpointer data) {
                               std::unique_ptr<Responder> respond(static_cast<Responder*>(data));
                               GError* error = nullptr;
                               if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                                   (*respond)(Reply::success("null"));
                                   return;
                               }
                               (*respond)(Reply::failure(std::string("无法打开下载文件夹：") + error->message));
                               g_error_free(error);
                           },
                           pending);
                   });
               }});
}

}  // namespace orlinex::platform
