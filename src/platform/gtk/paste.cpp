// Ctrl+V in the window. Inside a text field it pastes text, as always; anywhere
// else it brings in what the clipboard holds: copied files as if dropped, or an
// image (a screenshot) as a PNG file of its own: the PNG the clipboard offers,
// as it is, or else the image in another format, whose pixels are copied out
// here (a GL texture can only be read on this thread) and made into a PNG by
// the application on its intake lane, so a large screenshot never holds up
// the window.
#include <cstdint>
#include <vector>

#include "platform/gtk/app_window.h"

namespace orlinex::platform {
namespace {

// Asked of the page at the moment of the key press: whether the focus is in a
// place that takes typed text.
constexpr const char* kFocusInTextField = R"(
  const e = document.activeElement;
  if (!e) return false;
  if (e.isContentEditable || e.tagName === 'TEXTAREA') return true;
  if (e.tagName !== 'INPUT') return false;
  return !['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit']
    .includes(e.type);
)";

struct Pending {
    AppWindow* self;
    std::shared_ptr<bool> alive;
};

// "粘贴图片-20261216-090512.png", in local time.
std::string pasted_image_name() {
    g_autoptr(GDateTime) now = g_date_time_new_now_local();
    g_autofree char* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    return std::string("粘贴图片-") + stamp + ".png";
}

}  // namespace

void AppWindow::install_paste() {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                       AppWindow* self) -> gboolean {
            auto mods = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK);
            if (mods != GDK_CONTROL_MASK || (keyval != GDK_KEY_v && keyval != GDK_KEY_V)) return FALSE;
            // The answer comes back later, so the key is kept from
            // WebKit now and the text paste is replayed when wanted.
            webkit_web_view_call_async_javascript_function(
                self->view_, kFocusInTextField, -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    g_autoptr(JSCValue) value =
                        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                    bool in_text = value != nullptr && jsc_value_to_boolean(value);
                    if (!*pending->alive) return;
                    if (in_text)
                        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_PASTE);
                    else
                        pending->self->paste();
                },
                new Pending{self, self->alive_});
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(GTK_WIDGET(view_), keys);
}

void AppWindow::paste() {
    if (view_ == nullptr) return;
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(view_));
    // What the clipboard offers, together with the types it can be read as.
    g_autoptr(GdkContentFormats) formats =
        gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(gdk_clipboard_get_formats(clipboard)));
    bool files = gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST);
    bool image = gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE);
    if (files) {
        gdk_clipboard_read_value_async(
            clipboard, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
                if (!*pending->alive || value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return;
                std::vector<std::string> paths;
                g_autoptr(GSList) list = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
                for (GSList* l = list; l != nullptr; l = l->next) {
                    g_autofree char* path = g_file_get_path(G_FILE(l->data));
                    if (path != nullptr) paths.emplace_back(path);
                }
                if (!paths.empty()) pending->self->take_paths(std::move(paths), std::nullopt);
            },
            new Pending{this, alive_});
        return;
    }
    if (gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clipboard), "image/png")) {
        // A PNG on offer is taken as it is: its bytes arrive in pieces on the
        // main loop without blocking it, and nothing is decoded here.
        static const char* kPng[] = {"image/png", nullptr};
        gdk_clipboard_read_async(
            clipboard, kPng, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                g_autoptr(GInputStream) stream =
                    gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
                if (stream == nullptr || !*pending->alive) return;
                g_autoptr(GOutputStream) memory = g_memory_output_stream_new_resizable();
                g_output_stream_splice_async(
                    memory, stream,
                    static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                          G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                    G_PRIORITY_DEFAULT, nullptr,
                    [](GObject* target, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                        if (g_output_stream_splice_finish(G_OUTPUT_STREAM(target), result, nullptr) < 0) return;
                        if (!*pending->alive) return;
                        auto* memory = G_MEMORY_OUTPUT_STREAM(target);
                        const auto* begin = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(memory));
                        std::vector<std::uint8_t> png(begin, begin + g_memory_output_stream_get_data_size(memory));
                        AppWindow* self = pending->self;
                        self->app_.take_bytes(pasted_image_name(), "image/png", std::move(png),
                                              self->hand_over_at(std::nullopt));
                    },
                    pending.release());
            },
            new Pending{this, alive_});
        return;
    }
    if (image) {
        gdk_clipboard_read_texture_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                g_autoptr(GdkTexture) texture =
                    gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
                if (texture == nullptr || !*pending->alive) return;
                const int width = gdk_texture_get_width(texture);
                const int height = gdk_texture_get_height(texture);
                if (width <= 0 || height <= 0) return;
                // Premultiplied ARGB, a 32-bit word a pixel in the machine's
                // byte order, as gdk_texture_download documents.
                std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
                gdk_texture_download(texture, pixels.data(), std::size_t(width) * 4);
                AppWindow* self = pending->self;
                self->app_.take_image(pasted_image_name(), static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height), std::move(pixels),
                                      self->hand_over_at(std::nullopt));
            },
            new Pending{this, alive_});
    }
}

}  // namespace orlinex::platform
