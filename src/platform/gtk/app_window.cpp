#include "platform/gtk/app_window.h"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cstring>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/shell.h"
#include "platform/gtk/main_loop.h"

extern "C" {
// The 32 × 32 RGBA window icon and the drop hand-over script, embedded by the build.
extern const unsigned char orlinex_window_icon_rgba[];
extern const unsigned int orlinex_window_icon_rgba_size;
extern const unsigned char orlinex_drop_js[];
extern const unsigned int orlinex_drop_js_size;
}

namespace orlinex::platform {
namespace {

// Answers a scheme request with `bytes` and status 200. The content type goes
// into the header map too: fetch() reads it only from there.
void finish_with(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_with(WebKitURISchemeRequest* request, std::string body, const char* content_type) {
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    finish_with(request, bytes, content_type);
}

void finish_with_reply(WebKitURISchemeRequest* request, std::string reply_body) {
    finish_with(request, std::move(reply_body), "application/octet-stream");
}

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

// Answers a scheme request with a file streamed from disk, or the error of
// opening it.
void finish_with_file(WebKitURISchemeRequest* request, const std::string& path, const std::string& mime) {
    g_autoptr(GFile) gfile = g_file_new_for_path(path.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileInputStream) stream = g_file_read(gfile, nullptr, &error);
    if (stream == nullptr) {
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    g_autoptr(GFileInfo) info =
        g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
    gint64 size = info != nullptr ? g_file_info_get_size(info) : -1;
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), size,
                                     mime.empty() ? "application/octet-stream" : mime.c_str());
}

// The bytes the application served, shared rather than copied.
GBytes* bytes_of(const app::Served& served) {
    auto* owner = new std::shared_ptr<const void>(served.owner);
    return g_bytes_new_with_free_func(
        served.data, served.size, [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); }, owner);
}

// Answers a scheme request with what the application served for it.
void finish_served(WebKitURISchemeRequest* request, app::Served served) {
    switch (served.kind) {
        case app::Served::Kind::bytes: {
            g_autoptr(GBytes) bytes = bytes_of(served);
            const char* type = served.content_type.empty() ? "application/octet-stream" : served.content_type.c_str();
            if (served.page_asset) {
                finish_with(request, bytes, type);
            } else {
                g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
                webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), type);
            }
            return;
        }
        case app::Served::Kind::file:
            finish_with_file(request, served.path, served.content_type);
            return;
        case app::Served::Kind::refused:
            finish_with_error(request, served.error);
            return;
        case app::Served::Kind::failed: {
            g_autoptr(GError) failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error.c_str());
            webkit_uri_scheme_request_finish_error(request, failure);
            return;
        }
    }
}

std::string_view or_empty(const char* s) {
    return s != nullptr ? s : "";
}

}  // namespace

std::unique_ptr<AppWindow> AppWindow::create(GtkApplication* gtk_app, app::App& app, const AppOptions& options,
                                             std::string& error) {
    std::unique_ptr<AppWindow> w(new AppWindow(app));
    w->options_ = options;
    w->data_dir_ = options.data_dir.empty() ? std::filesystem::path(g_get_user_data_dir()) / app::shell::app_id()
                                            : std::filesystem::path(options.data_dir);
    w->downloads_dir_ = options.downloads_dir;
    if (g_mkdir_with_parents(w->data_dir_.c_str(), 0700) != 0) {
        error = "cannot create the data folder " + w->data_dir_.string() + ": " + g_strerror(errno);
        return nullptr;
    }
    w->build(gtk_app, options);
    return w;
}

AppWindow::~AppWindow() {
    *alive_ = false;
}

void AppWindow::build(GtkApplication* gtk_app, const AppOptions& options) {
    std::filesystem::path cache_dir = options.data_dir.empty()
                                          ? std::filesystem::path(g_get_user_cache_dir()) / app::shell::app_id()
                                          : data_dir_ / "cache";
    // A session of our own, so that web storage lives in the application's own
    // folder whatever the binary is called.
    session_.reset(webkit_network_session_new(data_dir_.c_str(), cache_dir.c_str()));
    context_.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context_.get(), app::shell::scheme(), &AppWindow::on_scheme_request, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_.get()),
                                                          app::shell::scheme());

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    // The bridge's invoke function, with this platform's drop hand-over beside it.
    const std::string_view drop_members(reinterpret_cast<const char*>(orlinex_drop_js), orlinex_drop_js_size);
    std::string script = app::App::page_script(drop_members);
    const char* allow[] = {app::shell::page_url_pattern(), nullptr};
    g_autoptr(WebKitUserScript) user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session",
                                     session_.get(), "user-content-manager", content, "settings", settings, nullptr));

    window_ = GTK_WINDOW(gtk_application_window_new(gtk_app));
    gtk_window_set_title(window_, app::shell::window_title());
    gtk_window_set_default_size(window_, app::shell::window_width(), app::shell::window_height());
    gtk_window_set_resizable(window_, TRUE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), app::shell::window_min_width(), app::shell::window_min_height());
    gtk_window_set_child(window_, GTK_WIDGET(view_));  // the window owns the view, the application the window
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](AppWindow* self) {
                                 *self->alive_ = false;
                                 self->view_ = nullptr;
                                 self->window_ = nullptr;
                             }),
                             this);

    install_policies();
    install_drop_target();
    install_file_chooser();
    install_downloads();
    install_shortcuts(gtk_app);
    install_paste();
    set_icon();

    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, AppWindow* self) {
                         if (event != WEBKIT_LOAD_FINISHED || self->page_loaded_) return;
                         self->page_loaded_ = true;
                         if (self->options_.on_page_loaded) self->options_.on_page_loaded(*self);
                         for (auto& pending : std::exchange(self->before_load_, {})) pending();
                     }),
                     this);
    // A crashed web process takes the page with it; load it again so the
    // window is never left blank. Stored data is untouched.
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                         webkit_web_view_load_uri(view, app::shell::page_url());
                     }),
                     nullptr);

    if (options.on_window_created) options.on_window_created(*this);
    webkit_web_view_load_uri(view_, app::shell::page_url());
    gtk_window_present(window_);
}

void AppWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string_view path = or_empty(webkit_uri_scheme_request_get_path(request));
    if (method != nullptr && std::strcmp(method, "POST") == 0 && path == app::shell::invoke_path()) {
        self->handle_invoke(request);
        return;
    }
    self->serve(request, path);
}

// Everything else the page asks for: the application answers at once, or
// from a worker when it has to make a preview first; then the answer is
// handed to WebKit on the main loop, unless the window has gone meanwhile.
void AppWindow::serve(WebKitURISchemeRequest* request, std::string_view path) {
    auto pending =
        std::make_shared<GRef<WebKitURISchemeRequest>>(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)));
    app_.serve(path, [main = std::this_thread::get_id(), pending, alive = alive_](app::Served served) mutable {
        if (std::this_thread::get_id() == main) {
            finish_served(pending->get(), std::move(served));
            return;
        }
        post_to_main([pending = std::move(pending), alive, served = std::move(served)]() mutable {
            if (*alive) finish_served(pending->get(), std::move(served));
        });
    });
}

// A command call: check who sends it, read its body off the main loop, then
// hand it to the application with a sink that finishes the request.
void AppWindow::handle_invoke(WebKitURISchemeRequest* request) {
    if (!is_own_page(request)) {
        finish_with_error(request, app::App::foreign_caller_text());
        return;
    }
    read_call_body(request);
}

// Only the application's own page may call commands: the call must come from
// our web view while it shows our page, and from the application origin.
// WebKit sends no Origin header for same-origin requests to a custom scheme,
// so the origin is read from Origin when present, else from Referer; a
// request carrying neither is refused.
bool AppWindow::is_own_page(WebKitURISchemeRequest* request) const {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* referer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    const char* shown = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    return app::shell::is_call_from_app(or_empty(origin), or_empty(referer), or_empty(shown)) &&
           webkit_uri_scheme_request_get_web_view(request) == view_;
}

// The body arrives as a stream; it is gathered in memory asynchronously, so a
// large image never blocks the main loop.
void AppWindow::read_call_body(WebKitURISchemeRequest* request) {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);  // ours to unref
    if (body == nullptr) {
        finish_with_reply(request, app::App::failure_body());
        return;
    }
    g_autoptr(GInputStream) owned_body = body;
    g_autoptr(GOutputStream) sink = g_memory_output_stream_new_resizable();
    auto* pending = new PendingCall{this, alive_, GRef<WebKitURISchemeRequest>(g_object_ref(request))};
    g_output_stream_splice_async(sink, body, static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE),
                                 G_PRIORITY_DEFAULT, nullptr, &AppWindow::on_call_body_read, pending);
}

void AppWindow::on_call_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    auto* memory = G_MEMORY_OUTPUT_STREAM(source);
    g_autoptr(GError) error = nullptr;
    g_output_stream_splice_finish(G_OUTPUT_STREAM(memory), result, &error);
    if (!*pending->alive) return;
    WebKitURISchemeRequest* request = pending->request.get();
    if (error != nullptr) {
        finish_with_reply(request, app::App::failure_body(error->message));
        return;
    }
    std::string_view envelope(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                              g_memory_output_stream_get_data_size(memory));
    // The app decodes the envelope before invoke() returns; the memory stream
    // and its copy of the body go when this callback ends.
    pending->self->app_.invoke(envelope, reply_sink(std::move(pending->request), pending->alive));
}

// Replies may come from any thread; they are encoded there, and handed to
// WebKit on the main loop, unless the window has gone meanwhile.
app::App::ReplySink AppWindow::reply_sink(GRef<WebKitURISchemeRequest> request, std::shared_ptr<bool> alive) {
    // The request's last reference is dropped on the main loop too: the sink
    // runs once and hands its reference on to the posted task.
    auto shared = std::make_shared<GRef<WebKitURISchemeRequest>>(std::move(request));
    return [shared, alive](std::string body) mutable {
        post_to_main([request = std::move(shared), alive, body = std::move(body)]() mutable {
            if (*alive) finish_with_reply(request->get(), std::move(body));
        });
    };
}

void AppWindow::install_policies() {
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
                         auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                         WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         std::string_view target = uri != nullptr ? uri : "";
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                             switch (app::shell::navigation_for(target)) {
                                 case app::shell::Navigation::show:
                                     webkit_policy_decision_use(decision);
                                     break;
                                 case app::shell::Navigation::download:
                                     // The page's own results: saved as downloads, never shown.
                                     webkit_policy_decision_download(decision);
                                     break;
                                 case app::shell::Navigation::ignore:
                                     // The view never leaves the page.
                                     webkit_policy_decision_ignore(decision);
                                     break;
                             }
                             return TRUE;
                         }
                         // A link that asks for a new window opens in the desktop's browser
                         // when the user clicked it and it is a web address; nothing else.
                         if (app::shell::opens_in_browser(target) && webkit_navigation_action_is_user_gesture(action)) {
                             g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
                         }
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    // window.open() and friends never make a second view.
    g_signal_connect(
        view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
}

void AppWindow::install_downloads() {
    g_signal_connect(
        session_.get(), "download-started",
        G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, AppWindow* self) {
            g_object_set_data_full(G_OBJECT(download), "orlinex-dir", g_strdup(self->downloads_dir_.c_str()), g_free);
            g_signal_connect(
                download, "decide-destination",
                G_CALLBACK(+[](WebKitDownload* download, const char* suggested, gpointer) -> gboolean {
                    const char* dir = static_cast<const char*>(g_object_get_data(G_OBJECT(download), "orlinex-dir"));
                    g_mkdir_with_parents(dir, 0755);
                    auto path = app::shell::download_destination(dir, suggested != nullptr ? suggested : "");
                    // Should a file of that name appear meanwhile, the
                    // download fails rather than replace it.
                    webkit_download_set_allow_overwrite(download, FALSE);
                    webkit_download_set_destination(download, path.c_str());
                    return TRUE;
                }),
                nullptr);
        }),
        this);
}

void AppWindow::install_shortcuts(GtkApplication* app) {
    const char* quit[] = {"<Control>q", nullptr};
    const char* close[] = {"<Control>w", nullptr};
    gtk_application_set_accels_for_action(app, "app.quit", quit);
    gtk_application_set_accels_for_action(app, "window.close", close);

    // Page zoom by keyboard or Ctrl+wheel stays off: the page is laid out for
    // 100 %. Undo and redo get their usual keys: WebKit binds cut, copy,
    // paste and select all in fields itself, but not these. Ctrl+O opens the
    // page's file chooser wherever the focus is; the page does the opening,
    // so it is the same chooser as its own link's.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                                    gpointer) -> gboolean {
                         if ((state & GDK_CONTROL_MASK) == 0) return FALSE;
                         auto* view =
                             WEBKIT_WEB_VIEW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
                         bool shift = (state & GDK_SHIFT_MASK) != 0;
                         if ((keyval == GDK_KEY_z || keyval == GDK_KEY_Z) && !shift) {
                             webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
                             return TRUE;
                         }
                         if (((keyval == GDK_KEY_z || keyval == GDK_KEY_Z) && shift) || keyval == GDK_KEY_y) {
                             webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
                             return TRUE;
                         }
                         if (keyval == GDK_KEY_o && !shift) {
                             webkit_web_view_call_async_javascript_function(
                                 view, "document.dispatchEvent(new Event('orlinex-open-files'));", -1, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
                             return TRUE;
                         }
                         switch (keyval) {
                             case GDK_KEY_plus:
                             case GDK_KEY_equal:
                             case GDK_KEY_minus:
                             case GDK_KEY_0:
                             case GDK_KEY_KP_Add:
                             case GDK_KEY_KP_Subtract:
                             case GDK_KEY_KP_0:
                                 return TRUE;
                             default:
                                 return FALSE;
                         }
                     }),
                     nullptr);
    gtk_widget_add_controller(GTK_WIDGET(view_), keys);
    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    g_signal_connect(wheel, "scroll",
                     G_CALLBACK(+[](GtkEventControllerScroll* c, double, double, gpointer) -> gboolean {
                         auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(c));
                         return (state & GDK_CONTROL_MASK) != 0;
                     }),
                     nullptr);
    gtk_widget_add_controller(GTK_WIDGET(view_), wheel);
}

void AppWindow::set_icon() {
    g_signal_connect(
        window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
            GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
            if (!GDK_IS_TOPLEVEL(surface)) return;
            g_autoptr(GBytes) pixels = g_bytes_new_static(orlinex_window_icon_rgba, orlinex_window_icon_rgba_size);
            g_autoptr(GdkTexture) icon = gdk_memory_texture_new(32, 32, GDK_MEMORY_R8G8B8A8, pixels, 32 * 4);
            g_autoptr(GList) list = g_list_append(nullptr, icon);  // holds no reference
            gdk_toplevel_set_icon_list(GDK_TOPLEVEL(surface), list);
        }),
        nullptr);
    gtk_window_set_icon_name(window_, app::shell::app_id());
}

void AppWindow::install_drop_target() {
    // WebKit does not hand files dragged from a GTK source to the page, so the
    // window takes the drop itself, before WebKit sees it, and re-dispatches
    // it into the page as the page's own drag events.
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    g_signal_connect(target, "enter", G_CALLBACK(+[](GtkDropTarget*, double x, double y, AppWindow* self) {
                         self->deliver_drag_over(x, y);
                         return GDK_ACTION_COPY;
                     }),
                     this);
    g_signal_connect(target, "motion", G_CALLBACK(+[](GtkDropTarget*, double x, double y, AppWindow* self) {
                         self->deliver_drag_over(x, y);
                         return GDK_ACTION_COPY;
                     }),
                     this);
    g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget*, AppWindow* self) { self->deliver_drag_leave(); }),
                     this);
    g_signal_connect(
        target, "drop",
        G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double x, double y, AppWindow* self) -> gboolean {
            if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
            auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
            std::vector<std::string> paths;
            g_autoptr(GSList) files = gdk_file_list_get_files(list);  // the list's own files, unreferenced
            for (GSList* l = files; l != nullptr; l = l->next) {
                g_autofree char* path = g_file_get_path(G_FILE(l->data));
                if (path != nullptr) paths.emplace_back(path);
            }
            self->deliver_drop(paths, x, y);
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target));
}

void AppWindow::call_page_drag(const char* kind, double x, double y, const std::string& files_json) {
    if (view_ == nullptr) return;
    // The file list goes over as JSON text: nothing from a file name is ever
    // written into script source.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "kind", g_variant_new_string(kind));
    g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(x));
    g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(y));
    g_variant_builder_add(&args, "{sv}", "files", g_variant_new_string(files_json.c_str()));
    // Not taken over by the call (it leaves the floating reference alone).
    g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(view_, "return window.orlinex.drag(kind, x, y, JSON.parse(files));",
                                                   -1, arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::deliver_drag_over(double x, double y) {
    call_page_drag("over", x, y, "[]");
}

void AppWindow::deliver_drag_leave() {
    call_page_drag("leave", 0, 0, "[]");
}

void AppWindow::install_file_chooser() {
    // The page's file input is answered here rather than by WebKit, so that
    // the chosen files reach the page as host handles, through the same
    // hand-over as a drop, and their bytes are read by the host only when a
    // command needs them.
    g_signal_connect(view_, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, AppWindow* self) -> gboolean {
                         self->choose_files(request);
                         return TRUE;
                     }),
                     this);
}

void AppWindow::choose_files(WebKitFileChooserRequest* request) {
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE;
    // The input itself gets no files: the page receives the choice as handles.
    webkit_file_chooser_request_cancel(request);
    auto answer = [this, alive = alive_](std::vector<std::string> paths) {
        if (*alive && !paths.empty()) take_paths(std::move(paths), std::nullopt);
    };
    if (file_chooser_ && file_chooser_(multiple, answer)) return;

    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("选择图片", window_, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    struct Pending {
        std::function<void(std::vector<std::string>)> answer;
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, Pending* pending) {
            std::vector<std::string> paths;
            if (response == GTK_RESPONSE_ACCEPT) {
                g_autoptr(GListModel) chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                for (guint i = 0; i < g_list_model_get_n_items(chosen); ++i) {
                    g_autoptr(GFile) file = G_FILE(g_list_model_get_item(chosen, i));
                    g_autofree char* path = g_file_get_path(file);
                    if (path != nullptr) paths.emplace_back(path);
                }
            }
            pending->answer(std::move(paths));
            g_object_unref(dialog);  // the reference gtk_file_chooser_native_new gave
        }),
        new Pending{std::move(answer)}, [](gpointer p, GClosure*) { delete static_cast<Pending*>(p); },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace orlinex::platform
