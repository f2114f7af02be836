// orlinex-scenario: runs one scenario script in the real application window.
//
//   orlinex-scenario --data-dir DIR [--downloads DIR] [--timeout SECONDS] [--unique] SCRIPT.js [-- ARGS...]
//
// SCRIPT.js is an async function expression taking the `host` object; it runs
// in the page once the page has loaded. The JSON value it returns is printed
// on the last line of stdout and the runner exits 0; an exception is printed
// and the runner exits 1. A script that calls host.close() ends through the
// application's own exit path, with its exit status.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "commands/commands.h"
#include "platform/app.h"
#include "platform/gtk/app_window.h"

// Last: X11 defines macros (Status, None, ...) that clash with ordinary names.
#include <gdk/x11/gdkx.h>

extern "C" {
// Script text linked in as bytes. The size travels with it, so the code reading it does not depend
// on a terminating zero.
extern const unsigned char orlinex_scenario_host_js[];
extern const unsigned int orlinex_scenario_host_js_size;
}

namespace {

using nlohmann::json;
using orlinex::platform::AppWindow;

// State of one run, owned by main and passed by pointer or reference to the callbacks, so it has
// to outlive the main loop. The three answer queues are filled by script messages and emptied from
// the front by the dialog hooks in main.
struct Scenario {
    std::string script;
    int timeout_seconds = 180;
    // Null until the window is created, and null again once it is destroyed; finish() checks this
    // before closing.
    AppWindow* window = nullptr;
    // One entry per file chooser opening, each a whole list of paths. Answers must be queued
    // before the page opens the dialog.
    std::deque<std::vector<std::string>> file_answers;
    std::deque<bool> confirm_answers;
    // An entry holding nullopt is a cancelled dialog, which differs from an empty queue, where
    // there is no answer at all.
    std::deque<std::optional<std::string>> folder_answers;
    // Set once by finish(). If it is still false when the application returns, the window went
    // away before the script gave a result.
    bool finished = false;
    bool failed = false;
    bool close_requested = false;
    std::string output;
    std::string drag_source;                 // the test drag source program, beside this one
    std::string bin_dir;                     // where this program and the application are
    std::vector<GSubprocess*> drag_sources;  // ended when the run ends
    JSCContext* reply_context = nullptr;     // the page's, where replies are made
    std::string data_dir;
};

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they are, which the byte search in grepDir relies on.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replies are made in the context the message came from: a context of our
// own per reply crashes JavaScriptCore after a few dozen replies.
void reply_json(JSCContext* context, WebKitScriptMessageReply* reply, const json& value) {
    // Passing nullptr as the value gives JSON null, the plain "done" answer of most operations.
    // dump() throws on text that is not valid UTF-8, so raw file bytes have to be encoded before
    // they come here.
    std::string text = value.dump();
    JSCValue* v = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    // Drops the reference the message handler in main took. reply_json and reply_error both do
    // this, so each message must be answered through exactly one of them, once.
    webkit_script_message_reply_unref(reply);
}

void reply_error(WebKitScriptMessageReply* reply, const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, message.c_str());
    webkit_script_message_reply_unref(reply);
}

// The web view's top-left corner in root-window coordinates: under Xvfb
// without a window manager the window sits at 0,0, but this does not rely on it.
void view_origin(AppWindow& w, double& ox, double& oy) {
    GtkWidget* view = GTK_WIDGET(w.view());
    GtkNative* native = gtk_widget_get_native(view);
    graphene_point_t in = GRAPHENE_POINT_INIT(0, 0), out;
    // If the view's place in the window cannot be computed, its offset is taken as 0,0.
    if (!gtk_widget_compute_point(view, GTK_WIDGET(native), &in, &out)) out = in;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    int rx = 0, ry = 0;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (GDK_IS_X11_SURFACE(surface)) {
        Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
        Window child;
        XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(surface), DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
    }
    // Three offsets add up: the surface in the root window, the window's content in its surface,
    // and the view in the window. With a surface at 100, a transform of 14 and a view at 0, a page
    // x of 50 lands at root x 164.
    ox = rx + sx + out.x;
    oy = ry + sy + out.y;
}

// Runs the commands one after another, `pause_ms` apart, then calls `done`.
void run_commands(std::vector<std::vector<std::string>> commands, int pause_ms, std::function<void(bool)> done) {
    // An empty list succeeds at once, calling `done` before this function returns. Otherwise the
    // first command is started and the rest travel to its completion callback, so the main loop
    // stays free and the page keeps responding to the input it is sent.
    if (commands.empty()) return done(true);
    auto first = commands.front();
    commands.erase(commands.begin());
    // These pointers borrow from `first`, which stays alive until the process has been started.
    // The closing null marks the end of the list for g_subprocess_newv.
    std::vector<const char*> argv;
    for (auto& a : first) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (process == nullptr) {
        g_error_free(error);
        return done(false);
    }
    struct Next {
        std::vector<std::vector<std::string>> commands;
        int pause_ms;
        std::function<void(bool)> done;
    };
    // Owned by whichever callback is pending: the wait callback takes it back into a unique_ptr,
    // then either frees it or releases it to the timer.
    auto* next = new Next{std::move(commands), pause_ms, std::move(done)};
    g_subprocess_wait_check_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Next> next(static_cast<Next*>(data));
            // True only for a normal exit with status 0, so a program that fails or is killed by a
            // signal stops the sequence.
            bool ok = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, nullptr);
            g_object_unref(source);
            // A failure skips the remaining commands, and the last command reports without a
            // further pause. Three commands at 80 ms therefore have two pauses between them.
            if (!ok || next->commands.empty()) return next->done(ok);
            auto* later = next.release();
            g_timeout_add(
                static_cast<guint>(later->pause_ms),
                [](gpointer data) -> gboolean {
                    std::unique_ptr<Next> next(static_cast<Next*>(data));
                    // Starts over with the shortened list, from the main loop and not from inside
                    // the previous call, so a long path does not deepen the stack.
                    run_commands(std::move(next->commands), next->pause_ms, std::move(next->done));
                    return G_SOURCE_REMOVE;
                },
                later);
        },
        next);
}

// Carries out one request from the page, chosen by its "op" text. Some operations answer before
// returning, others from a later callback, so `reply` must stay referenced until then. Exceptions
// from wrongly typed fields pass out to the caller, which turns them into an error reply.
void handle_message(Scenario& s, const json& msg, WebKitScriptMessageReply* reply) {
    // An object without "op" gives an empty string and falls through to the unknown operation
    // error at the end. A message that is not an object throws here.
    std::string op = msg.value("op", "");
    AppWindow& w = *s.window;
    // Answers when a command sequence ends. It copies the reply pointer but refers to the
    // scenario, which main keeps alive for the whole run.
    auto done_reply = [reply, &s](bool ok) {
        if (ok)
            reply_json(s.reply_context, reply, nullptr);
        else
            reply_error(reply, "xdotool failed");
    };
    if (op == "click") {
        double ox, oy;
        view_origin(w, ox, oy);
        // The page sends view coordinates while xdotool wants whole root-window pixels, so the
        // origin is added first and the fraction cut off: origin 0 and x 200.7 give 200, with the
        // approach point at 197.
        std::string x = std::to_string(static_cast<int>(ox + msg["x"].get<double>()));
        std::string y = std::to_string(static_cast<int>(oy + msg["y"].get<double>()));
        // Approach the target, move onto it, let the pointer settle, then
        // click: a click in the same command as the move gets lost, and so
        // can the first click into a window the pointer has not entered yet.
        // No --sync: it waits forever when the pointer is already there.
        std::string x0 = std::to_string(std::max(0, static_cast<int>(ox + msg["x"].get<double>()) - 3));
        // Clamped at 0, since a target within three pixels of the edge would otherwise give a
        // negative coordinate: 2 becomes 0, not -1.
        std::string y0 = std::to_string(std::max(0, static_cast<int>(oy + msg["y"].get<double>()) - 3));
        run_commands({{"xdotool", "mousemove", x0, y0}, {"xdotool", "mousemove", x, y}, {"xdotool", "click", "1"}}, 80,
                     done_reply);
    } else if (op == "drag") {
        // Button 1 held along a path of view points, one pointer motion per
        // point about a frame apart, as a hand drags.
        double ox, oy;
        view_origin(w, ox, oy);
        std::vector<std::vector<std::string>> commands;
        for (const auto& point : msg["points"]) {
            commands.push_back({"xdotool", "mousemove", std::to_string(static_cast<int>(ox + point["x"].get<double>())),
                                std::to_string(static_cast<int>(oy + point["y"].get<double>()))});
            // The list has size 1 only just after the first point, so the button goes down there
            // and not at later points. Three points give move, down, move, move, up.
            if (commands.size() == 1) commands.push_back({"xdotool", "mousedown", "1"});
        }
        commands.push_back({"xdotool", "mouseup", "1"});
        run_commands(std::move(commands), msg.value("pause", 16), done_reply);
    } else if (op == "type") {
        // The "--" ends xdotool's options, so text that starts with a dash is typed and not read
        // as an option. The key operation does the same.
        run_commands({{"xdotool", "type", "--delay", "15", "--", msg["text"].get<std::string>()}}, 0, done_reply);
    } else if (op == "key") {
        run_commands({{"xdotool", "key", "--", msg["name"].get<std::string>()}}, 0, done_reply);
    } else if (op == "chooseFiles") {
        // Only queues the answer and replies at once; the chooser hook set up in main uses it when
        // the page opens a file input.
        s.file_answers.push_back(msg["paths"].get<std::vector<std::string>>());
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "chooseFolder") {
        // The folder chooser's next answer: a folder, or null for a cancel.
        s.folder_answers.push_back(msg["path"].is_null() ? std::nullopt
                                                         : std::optional<std::string>(msg["path"].get<std::string>()));
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "answerConfirm") {
        s.confirm_answers.push_back(msg["value"].get<bool>());
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "drop") {
        // Hands the drop straight to the window without moving the pointer, so the view origin is
        // not added. realDrag goes through the pointer and the X server instead.
        w.deliver_drop(msg["paths"].get<std::vector<std::string>>(), msg["x"].get<double>(), msg["y"].get<double>());
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "realDrag") {
        // A real drag from another program's window, with the pointer: the
        // drag source sits right of the application window.
        double ox, oy;
        view_origin(w, ox, oy);
        std::string tx = std::to_string(static_cast<int>(ox + msg["x"].get<double>()));
        std::string ty = std::to_string(static_cast<int>(oy + msg["y"].get<double>()));
        // The paths follow the program name as its arguments.
        std::vector<std::string> source_argv = {s.drag_source};
        for (auto& p : msg["paths"].get<std::vector<std::string>>()) source_argv.push_back(p);
        std::vector<const char*> argv;
        for (auto& a : source_argv) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // Silenced, so it holds none of the runner's output pipes open.
        GSubprocess* source = g_subprocess_newv(
            argv.data(),
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
            nullptr);
        if (source == nullptr) {
            reply_error(reply, "cannot start " + s.drag_source);
            return;
        }
        // The search waits until the source window is visible, then the chained windowmove acts on
        // the window it found. This has to come first, because the pointer positions that follow
        // assume the window is at 1000,300.
        run_commands({{"xdotool", "search", "--sync", "--onlyvisible", "--name", "^orlinex-drag-source$", "windowmove",
                       "--sync", "1000", "300"},
                      {"xdotool", "mousemove", "--sync", "1100", "400"},
                      {"xdotool", "mousedown", "1"},
                      {"xdotool", "mousemove", "--sync", "1080", "400"},
                      {"xdotool", "mousemove", "--sync", "1000", "380"},
                      {"xdotool", "mousemove", "--sync", tx, ty},
                      {"xdotool", "mousemove", "--sync", std::to_string(std::stoi(tx) + 2), ty},
                      {"xdotool", "mouseup", "1"}},
                     150, [reply, source, &s](bool ok) {
                         // Two references are held from here: this one lets main end the program
                         // if the run finishes within five seconds, and the original one belongs
                         // to the timer below. Ending a program that has already exited does
                         // nothing, so both may act.
                         s.drag_sources.push_back(G_SUBPROCESS(g_object_ref(source)));
                         // The drop reads the file list from the source after the
                         // button is released: let it answer before it goes.
                         g_timeout_add_seconds(
                             5,
                             [](gpointer p) -> gboolean {
                                 g_subprocess_force_exit(G_SUBPROCESS(p));
                                 g_object_unref(p);
                                 return G_SOURCE_REMOVE;
                             },
                             source);
                         if (ok)
                             reply_json(s.reply_context, reply, nullptr);
                         else
                             reply_error(reply, "the drag did not complete");
                     });
    } else if (op == "run" || op == "spawn") {
        // run: a program to its end (an assistive-technology client, say),
        // its exit status and output answered while the window keeps answering;
        // spawn: a program left running on its own (one that serves the
        // clipboard, say), with no hold on the runner's output.
        // "@orlinex" names the application's own program beside this one.
        auto args = msg["argv"].get<std::vector<std::string>>();
        // Only the first element is replaced, so {"@orlinex", "--x"} starts the program in bin_dir
        // with "--x" as its argument.
        if (!args.empty() && args[0] == "@orlinex") args[0] = s.bin_dir + "/orlinex";
        std::vector<const char*> argv;
        for (auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        bool wait = op == "run";
        // Pipes are needed only by run, which collects the output. A spawned program gets silenced
        // streams, so nobody has to read from it.
        auto flags =
            wait ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)
                 : static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE);
        GError* error = nullptr;
        GSubprocess* process = g_subprocess_newv(argv.data(), flags, &error);
        if (process == nullptr) {
            reply_error(reply, std::string("cannot start: ") + error->message);
            g_error_free(error);
            return;
        }
        if (!wait) {
            // Dropping the object does not end the program; it only gives up this side's handle on
            // it.
            g_object_unref(process);
            reply_json(s.reply_context, reply, nullptr);
            return;
        }
        // What the completion callback needs to answer. The context is borrowed from the scenario,
        // which holds the reference.
        struct Ran {
            WebKitScriptMessageReply* reply;
            JSCContext* context;
        };
        // The main loop keeps turning meanwhile: a second start of the
        // application talks to this one while it runs.
        g_subprocess_communicate_utf8_async(
            process, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Ran> ran(static_cast<Ran*>(data));
                char* out = nullptr;
                char* err = nullptr;
                GError* error = nullptr;
                auto* process = G_SUBPROCESS(source);
                // Fails if the communication goes wrong or the output is not valid UTF-8. A
                // program that exits with an error still succeeds here, and its status goes into
                // the answer.
                if (!g_subprocess_communicate_utf8_finish(process, result, &out, &err, &error)) {
                    reply_error(ran->reply, error->message);
                    g_error_free(error);
                } else {
                    // A program ended by a signal has no exit status, so it is reported as -1. One
                    // that exits with 3 gives status 3 along with everything it wrote.
                    json answer = {
                        {"status", g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1},
                        {"stdout", out != nullptr ? out : ""},
                        {"stderr", err != nullptr ? err : ""}};
                    reply_json(ran->context, ran->reply, answer);
                }
                g_free(out);
                g_free(err);
                // Releases the reference from g_subprocess_newv, which has to last until the exit
                // status has been read.
                g_object_unref(process);
            },
            new Ran{reply, s.reply_context});
    } else if (op == "dragOver") {
        w.deliver_drag_over(msg["x"].get<double>(), msg["y"].get<double>());
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "dragLeave") {
        w.deliver_drag_leave();
        reply_json(s.reply_context, reply, nullptr);
    } else if (op == "screenshot") {
        // Carried through the asynchronous snapshot. The path is a copy because the message is
        // gone by the time the callback runs.
        struct Shot {
            std::string path;
            WebKitScriptMessageReply* reply;
            JSCContext* context;
        };
        webkit_web_view_get_snapshot(
            w.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Shot> shot(static_cast<Shot*>(data));
                GError* error = nullptr;
                GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (texture == nullptr) {
                    reply_error(shot->reply, error->message);
                    g_error_free(error);
                    return;
                }
                gdk_texture_save_to_png(texture, shot->path.c_str());
                g_object_unref(texture);
                // Answered only after the save call, so the script does not go on while the image
                // is still being written.
                reply_json(shot->context, shot->reply, nullptr);
            },
            new Shot{msg["path"].get<std::string>(), reply, s.reply_context});
    } else if (op == "readFile") {
        gchar* data = nullptr;
        gsize size = 0;
        if (!g_file_get_contents(msg["path"].get<std::string>().c_str(), &data, &size, nullptr)) {
            // A file that cannot be read answers null rather than an error, which lets a script
            // test for or wait for a file. An empty file answers "" instead.
            reply_json(s.reply_context, reply, nullptr);
            return;
        }
        // Base64 lets bytes of every kind pass through JSON, which carries only valid text.
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(data), size);
        reply_json(s.reply_context, reply, std::string(b64));
        g_free(b64);
        g_free(data);
    } else if (op == "writeFile") {
        gsize size = 0;
        guchar* data = g_base64_decode(msg["base64"].get<std::string>().c_str(), &size);
        std::filesystem::path path = msg["path"].get<std::string>();
        // Writing the file does not create missing folders, so they are made first.
        std::filesystem::create_directories(path.parent_path());
        bool ok =
            g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(data), static_cast<gssize>(size), nullptr);
        g_free(data);
        if (ok)
            reply_json(s.reply_context, reply, nullptr);
        else
            reply_error(reply, "cannot write " + path.string());
    } else if (op == "removeFile") {
        std::error_code ec;
        // A path that does not exist sets no error, so removing a file twice succeeds. A folder
        // that still has entries does set one and is reported.
        std::filesystem::remove(msg["path"].get<std::string>(), ec);
        if (ec)
            reply_error(reply, "cannot remove " + msg["path"].get<std::string>() + ": " + ec.message());
        else
            reply_json(s.reply_context, reply, nullptr);
    } else if (op == "listDir") {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error code given, a folder that cannot be opened yields no entries, so the
        // answer is an empty list.
        for (const auto& e : std::filesystem::directory_iterator(msg["path"].get<std::string>(), ec)) {
            names.push_back(e.path().filename().string());
        }
        // Directory order is unspecified; sorting lets scripts compare the list directly.
        std::sort(names.begin(), names.end());
        reply_json(s.reply_context, reply, names);
    } else if (op == "grepDir") {
        // Files under a folder that hold a text, as UTF-8 or as UTF-16LE (the
        // form WebKit's storage databases keep strings in).
        std::string needle = msg["text"].get<std::string>();
        std::string wide;
        // Puts a zero byte after each byte, which is UTF-16LE for ASCII text: "ab" becomes 61 00
        // 62 00.
        for (char c : needle) {
            wide += c;
            wide += '\0';
        }
        std::vector<std::string> hits;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(msg["path"].get<std::string>(), ec)) {
            if (!e.is_regular_file(ec)) continue;
            std::string content = read_text(e.path().string());
            if (content.find(needle) != std::string::npos || content.find(wide) != std::string::npos)
                hits.push_back(e.path().string());
        }
        reply_json(s.reply_context, reply, hits);
    } else if (op == "window") {
        int dw = 0, dh = 0;
        gtk_window_get_default_size(w.window(), &dw, &dh);
        int min_w = 0, min_h = 0;
        gtk_widget_get_size_request(GTK_WIDGET(w.view()), &min_w, &min_h);
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w.window()));
        // The default size is the one set on the window, while the content size is what the view
        // has now, so the two can differ. xid is 0 when the surface is not an X11 one.
        json info = {
            {"title", gtk_window_get_title(w.window())},
            {"defaultWidth", dw},
            {"defaultHeight", dh},
            {"contentWidth", gtk_widget_get_width(GTK_WIDGET(w.view()))},
            {"contentHeight", gtk_widget_get_height(GTK_WIDGET(w.view()))},
            {"minContentWidth", min_w},
            {"minContentHeight", min_h},
            {"resizable", static_cast<bool>(gtk_window_get_resizable(w.window()))},
            {"decorated", static_cast<bool>(gtk_window_get_decorated(w.window()))},
            {"xid", GDK_IS_X11_SURFACE(surface) ? static_cast<long>(gdk_x11_surface_get_xid(surface)) : 0L},
            {"downloads", w.downloads_dir().string()},
            {"windows", g_list_length(gtk_application_get_windows(gtk_window_get_application(w.window())))},
            {"dataDir", s.data_dir},
        };
        reply_json(s.reply_context, reply, info);
    } else if (op == "compressionStats") {
        auto stats = w.app().compression_stats();
        reply_json(s.reply_context, reply,
                   json{{"threads", stats.threads}, {"inFlight", stats.in_flight}, {"peak", stats.peak}});
    } else if (op == "env") {
        // Reads this process's own environment. An unset variable answers null and one set to
        // nothing answers "", so scripts can tell them apart.
        const char* v = g_getenv(msg["name"].get<std::string>().c_str());
        reply_json(s.reply_context, reply, v != nullptr ? json(v) : json(nullptr));
    } else if (op == "close") {
        // Only records the wish: main then returns the application's exit status instead of 0 for
        // a successful script. Nothing is closed here.
        s.close_requested = true;
        reply_json(s.reply_context, reply, nullptr);
    } else {
        reply_error(reply, "unknown harness operation " + op);
    }
}

// Records the result of the run and asks the window to close, which lets run_application return to
// main. The script's end and the timeout both come here.
void finish(Scenario& s, const std::string& output, bool failed) {
    // The first result wins. A script that returns after the timeout has fired cannot replace the
    // failure already recorded.
    if (s.finished) return;
    s.finished = true;
    s.failed = failed;
    s.output = output;
    // Ends the run through the window's own close path.
    if (s.window != nullptr && s.window->window() != nullptr) gtk_window_close(s.window->window());
}

// Builds one function body from the host script, which has to define `host`, and the scenario,
// then runs it in the page. The scenario sits inside parentheses, so it must be a single
// expression without a trailing semicolon.
void start_script(Scenario& s) {
    std::string host(reinterpret_cast<const char*>(orlinex_scenario_host_js), orlinex_scenario_host_js_size);
    // The newline before the closing parenthesis keeps a line comment at the end of the script
    // from swallowing it. JSON.stringify gives undefined when a scenario returns nothing, and the
    // fallback makes that the text null.
    std::string body =
        host + "\nconst scenario = (" + s.script + "\n);\nreturn JSON.stringify(await scenario(host)) ?? 'null';";
    webkit_web_view_call_async_javascript_function(
        s.window->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto& s = *static_cast<Scenario*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            // No value means the call failed, for instance through an exception in the scenario;
            // its message becomes the output and the run counts as failed.
            if (value == nullptr) {
                finish(s, std::string("scenario failed: ") + error->message, true);
                g_error_free(error);
                return;
            }
            gchar* text = jsc_value_to_string(value);
            std::string output = text != nullptr ? text : "null";
            g_free(text);
            g_object_unref(value);
            finish(s, output, false);
        },
        &s);
}

}  // namespace

// Reads the command line, installs the hooks through which the harness follows the window, then
// runs the application until it ends and turns the outcome into output and an exit status. The
// hooks refer to `s`, which lives here throughout.
int main(int argc, char** argv) {
    Scenario s;
    orlinex::platform::AppOptions options;
    options.test_instance = true;
    std::string script_path;
    for (int i = 1; i < argc; ++i) {
        // An argument that matches no option is taken as the script path, and the last such
        // argument wins. An option lacking its value ends up there too: a lone "--data-dir" leaves
        // data_dir empty, so the usage text is printed.
        std::string a = argv[i];
        if (a == "--data-dir" && i + 1 < argc)
            options.data_dir = argv[++i];
        else if (a == "--downloads" && i + 1 < argc)
            options.downloads_dir = argv[++i];
        else if (a == "--timeout" && i + 1 < argc)
            s.timeout_seconds = std::atoi(argv[++i]);
        // The one instance on the session bus, as the installed program runs.
        else if (a == "--unique")
            options.test_instance = false;
        // The rest is the application's own command line.
        else if (a == "--") {
            options.arguments.assign(argv + i + 1, argv + argc);
            break;
        } else
            script_path = a;
    }
    {
        // Programs are looked for beside this one: build/orlinex-scenario gives
        // build/orlinex-drag-source. Started by bare name, the folder is ".".
        gchar* dir = g_path_get_dirname(argv[0]);
        s.drag_source = std::string(dir) + "/orlinex-drag-source";
        s.bin_dir = dir;
        g_free(dir);
    }
    if (options.data_dir.empty() || script_path.empty()) {
        std::cerr << "usage: orlinex-scenario --data-dir DIR [--downloads DIR] [--timeout SECONDS] SCRIPT.js\n";
        return 2;
    }
    if (options.downloads_dir.empty()) options.downloads_dir = options.data_dir + "/Downloads";
    s.data_dir = options.data_dir;
    s.script = read_text(script_path);
    // A missing script and an empty one look the same here, and both end with status 2 before any
    // window opens.
    if (s.script.empty()) {
        std::cerr << "cannot read " << script_path << "\n";
        return 2;
    }

    // Runs when the window exists, before the page-loaded hook starts the script, so the message
    // channel and dialog answers are in place for its first call.
    options.on_window_created = [&s](AppWindow& w) {
        s.window = &w;
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w.view());
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "orlinexTest", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::orlinexTest",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        Scenario* s) -> gboolean {
                             if (s->reply_context == nullptr) {
                                 // Taken from the first message and kept for later replies. The
                                 // getter lends the context without a reference, so one is added
                                 // to keep it alive.
                                 s->reply_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
                             }
                             gchar* text = jsc_value_to_json(value, 0);
                             // With exceptions off, bad JSON gives a discarded value instead of
                             // throwing. handle_message then throws when it looks up "op" in it,
                             // and the catch below answers.
                             json msg = json::parse(text != nullptr ? text : "null", nullptr, false);
                             g_free(text);
                             // Keeps the reply alive after this handler returns, since clicks,
                             // snapshots and programs answer later. The reply helpers drop this
                             // reference.
                             webkit_script_message_reply_ref(reply);
                             // The signal is emitted from C code, which a C++ exception must not
                             // cross, so it is caught here and becomes an error reply to the page.
                             try {
                                 handle_message(*s, msg, reply);
                             } catch (const std::exception& e) {
                                 reply_error(reply, std::string("bad harness request: ") + e.what());
                             }
                             return TRUE;
                         }),
                         &s);
        // The file input is answered by the application's own chooser path;
        // the harness only stands in for the dialog.
        w.set_file_chooser([&s](bool, std::function<void(std::vector<std::string>)> answer) {
            if (s.file_answers.empty()) return false;
            auto paths = s.file_answers.front();
            // Removed before the answer is delivered, so a chooser opened while the answer is
            // being handled takes the next entry.
            s.file_answers.pop_front();
            answer(std::move(paths));
            return true;
        });
        g_signal_connect(w.view(), "script-dialog",
                         G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, Scenario* s) -> gboolean {
                             if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_CONFIRM ||
                                 s->confirm_answers.empty())
                                 return FALSE;
                             // Each confirm dialog uses up one queued answer, in order. Other
                             // dialog types, and confirms with nothing queued, return FALSE above
                             // and get WebKit's default handling.
                             webkit_script_dialog_confirm_set_confirmed(dialog, s->confirm_answers.front());
                             s->confirm_answers.pop_front();
                             return TRUE;
                         }),
                         &s);
        // Clears the pointer when the window goes, so a finish() that comes later does not close a
        // destroyed window.
        g_signal_connect_swapped(w.window(), "destroy", G_CALLBACK(+[](Scenario* s) { s->window = nullptr; }), &s);
    };
    options.on_page_loaded = [&s](AppWindow&) { start_script(s); };
    // The folder chooser is answered through the application's own path too.
    options.choose_folder = [&s](std::function<void(std::optional<std::string>)> answer) {
        // Returns false without calling `answer` when nothing is queued. A queued nullopt is still
        // an answer and is passed on as a cancel.
        if (s.folder_answers.empty()) return false;
        auto folder = s.folder_answers.front();
        s.folder_answers.pop_front();
        answer(std::move(folder));
        return true;
    };

    // Set before the application starts, so startup and page loading count toward the limit as
    // well. If the script has already finished, finish() ignores the call.
    g_timeout_add_seconds(
        static_cast<guint>(s.timeout_seconds),
        [](gpointer data) -> gboolean {
            auto& s = *static_cast<Scenario*>(data);
            finish(s, "scenario failed: timed out", true);
            return G_SOURCE_REMOVE;
        },
        &s);

    int status = orlinex::platform::run_application(options);
    // Ends drag sources whose five-second timer did not get to run because the main loop stopped
    // first, and releases the reference the list held.
    for (GSubprocess* source : s.drag_sources) {
        g_subprocess_force_exit(source);
        g_object_unref(source);
    }
    if (!s.finished) {
        // The window closed (the script's own doing) before the script ended.
        std::cout << "window closed; application exit status " << status << std::endl;
        return status;
    }
    std::cout << s.output << std::endl;
    // A failed scenario gives 1 whatever the application returned. A successful one gives 0,
    // unless it sent the close operation: with an application status of 3 the runner then exits 3.
    if (s.failed) return 1;
    return s.close_requested ? status : 0;
}
