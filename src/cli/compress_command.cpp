/*
 * Runs the compress subcommand from its words to an exit status. The words are parsed and expanded
 * into a plan of files, and the plan is posted to a compression lane whose threads each turn one
 * file into an Outcome. Outcomes pass through a locked queue to the main thread, which alone
 * prints lines, keeps the totals and draws the progress row. Every planned file must yield exactly
 * one Outcome, because the main thread waits until it has reported as many as the plan holds.
 * Ctrl+C only sets a flag; the reporting loop passes it on, and files not yet begun are then
 * cancelled.
 */
#include "cli/compress_command.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "bridge/call.h"
#include "bridge/json_scan.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "commands/arguments.h"
#include "commands/commands.h"
#include "core/processors.h"
#include "exec/memory_budget.h"
#include "host/file_registry.h"

namespace orlinex::cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Set by the first Ctrl+C; the handler is then reset, so that a second one
// ends the program at once.
std::atomic<bool> g_interrupted{false};
// A signal handler may touch an atomic only if it is lock-free; one built on a lock could deadlock
// when the signal lands inside it.
static_assert(std::atomic<bool>::is_always_lock_free);

// Does nothing but store the flag, since printing, locking or allocating is not allowed in a
// signal handler. report_until_done() polls the flag.
extern "C" void on_interrupt(int) {
    g_interrupted.store(true);
}

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
}

// The result of one file, filled by compress_one() on a lane thread, or by execute() for a file
// the plan already rejects, then moved to the main thread by finish().
struct Outcome {
    // Position in the plan's files, which also indexes sizes_.
    std::size_t index = 0;
    bool ok = false;
    bool cancelled = false;  // never started: the run was interrupted
    std::string error;
    fs::path output;
    std::uint64_t original_size = 0, compressed_size = 0;
    std::string width, height;  // as the command wrote them
    std::string details;        // with --keep-details: "kept", "none" or "broken"
};

// Gives the raw JSON text of the first member with this key, so a string keeps its quotes. An
// absent key gives an empty string.
std::string member(const std::vector<json::Member>& members, std::string_view key) {
    for (const auto& m : members) {
        if (m.key == key) return std::string(m.raw);
    }
    return {};
}

// Divides by 1024 until the number is below 1024 or the unit is TB: 1536 becomes "1.5 KB", while
// 900 stays whole as "900 B". The sign is set aside first, because the progress row passes a
// negative saving when outputs outgrow their sources.
std::string human_size(double bytes) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    const bool negative = bytes < 0;
    if (negative) bytes = -bytes;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%s%.0f %s" : "%s%.1f %s", negative ? "-" : "", bytes, units[unit]);
    return text;
}

// "-72%" for a smaller file, "+5%" for a larger one.
std::string saving_text(std::uint64_t original, std::uint64_t compressed) {
    // An empty source would otherwise divide by zero.
    if (original == 0) return "0%";
    // Both sizes become doubles before the subtraction, since an unsigned difference would wrap
    // for a larger output. 1000 to 280 bytes gives 72 and "-72%"; 1000 to 1050 gives -5 and "+5%".
    const long long percent = std::llround(100.0 * (static_cast<double>(original) - static_cast<double>(compressed)) /
                                           static_cast<double>(original));
    return percent >= 0 ? "-" + std::to_string(percent) + "%" : "+" + std::to_string(-percent) + "%";
}

// What the line of a file says of shooting details asked for but left out.
std::string details_note(const std::string& details) {
    if (details == "broken") return "（EXIF 无法读取，未保留拍摄信息）";
    if (details == "none") return "（原图没有拍摄信息）";
    return {};
}

// At most `limit` characters of `text`, counted as UTF-8 code points, with an
// ellipsis in front when cut.
std::string shortened(const std::string& text, std::size_t limit) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so every other byte starts a code point
        // and is a place where the text may be cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() <= limit) return text;
    // Keeps the last limit - 1 code points, as the ellipsis takes one place: "abcdef" with limit 3
    // becomes "…ef". The limit must be at least 2 when text is cut, or the index runs past the
    // list; draw_progress() never passes less.
    return "…" + text.substr(starts[starts.size() - limit + 1]);
}

// Rounds to whole seconds and shows hours only when there are some: 3725 gives "1:02:05", 65 gives
// "1:05".
std::string clock_text(double seconds) {
    const long long s = std::llround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// Asked anew at each redraw, so a resized window is followed. A failed query or a width of 0 falls
// back to 80.
unsigned terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The compress_image call for one file, built the way the page builds it: the
// arguments as a JSON object, decoded through the command's own declaration.
Result<commands::CompressArgs> call_arguments(const CompressCommandLine& line, const std::string& handle) {
    // The handle is quoted through append_quoted(); the rest are numbers and booleans, which need
    // no escaping. A max_side or target_size of 0 means not asked for, so its key is left out.
    bridge::Call call;
    call.command = std::string(commands::CompressArgs::kCommand);
    call.args_json = "{\"handle\":";
    json::append_quoted(call.args_json, handle);
    call.args_json += ",\"quality\":" + std::to_string(line.quality);
    call.args_json += std::string(",\"lossless\":") + (line.lossless ? "true" : "false");
    if (line.max_side > 0) call.args_json += ",\"max_side\":" + std::to_string(line.max_side);
    if (line.target_size > 0) call.args_json += ",\"target_size\":" + std::to_string(line.target_size);
    if (line.animation) call.args_json += ",\"animation\":true";
    if (line.keep_details) call.args_json += ",\"keep_details\":true";
    call.args_json += "}";
    return commands::CompressArgs::decode(std::move(call));
}

class Run {
public:
    // Keeps a reference to the command line, which must outlive the Run. The sizes are read up
    // front only to weigh progress; a file that cannot be examined counts as 0 bytes.
    Run(const CompressCommandLine& line, Plan plan)
        : line_(line), plan_(std::move(plan)), tty_(::isatty(STDERR_FILENO) == 1) {
        sizes_.reserve(plan_.files.size());
        for (const auto& file : plan_.files) {
            struct stat st {};
            const std::uint64_t size =
                ::stat(file.source.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
            sizes_.push_back(size);
            total_bytes_ += size;
        }
    }

    int execute() {
        const unsigned jobs = line_.jobs != 0 ? line_.jobs : usable_processors();
        {
            // The lane lives in its own block so that it is destroyed before the summary. The
            // posted tasks hold references to it and to this Run.
            commands::CompressionLane lane{jobs, exec::machine_memory_budget()};
            for (std::size_t i = 0; i < plan_.files.size(); ++i) {
                const PlannedFile& file = plan_.files[i];
                // A file the plan could not accept skips the lane but still goes through finish(),
                // so that it is counted and the reporting loop can end.
                if (!file.problem.empty()) {
                    Outcome unreadable;
                    unreadable.index = i;
                    unreadable.error = file.problem;
                    finish(std::move(unreadable));
                    continue;
                }
                lane.post([this, i, &lane] { finish(compress_one(i, lane)); });
            }
            report_until_done();
        }  // the lane's threads have all ended here
        print_summary();
        if (stopped_) return kExitInterrupted;
        return failed_ == 0 ? kExitAllDone : kExitSomeFailed;
    }

private:
    Outcome compress_one(std::size_t index, commands::CompressionLane& lane) {
        Outcome out;
        out.index = index;
        // Looked at only before work begins: a file already started runs to its end, and one still
        // queued returns at once as cancelled.
        if (stop_.load()) {
            out.cancelled = true;
            return out;
        }
        const PlannedFile& file = plan_.files[index];
        {
            std::lock_guard lock(mutex_);
            in_work_.insert(index);
        }
        // The handle exists just for this one command. It is forgotten as soon as the reply is
        // there, on success and on failure alike.
        const auto registered = files_.add(file.source);
        auto args = call_arguments(line_, registered.handle);
        bridge::Reply reply =
            args ? commands::compress_image(std::move(*args), &files_, &lane) : bridge::Reply::failure(args.error());
        files_.forget(registered.handle);
        if (!reply.ok) {
            out.error = std::move(reply.text);
            return out;
        }
        auto members = json::scan_object(reply.text);
        // Points into reply.binary, so reply must stay alive and unchanged until the output is
        // written.
        const bridge::Bytes* bytes = nullptr;
        for (const auto& [key, value] : reply.binary) {
            if (key == "bytes") bytes = &value;
        }
        if (!members || bytes == nullptr) {
            out.error = "压缩结果无法读取";
            return out;
        }
        out.width = member(*members, "width");
        out.height = member(*members, "height");
        if (line_.keep_details) {
            const std::string details = member(*members, "details");
            if (json::is_string(details)) out.details = json::decode_string(details);
        }
        out.original_size = std::strtoull(member(*members, "original_size").c_str(), nullptr, 10);
        out.compressed_size = bytes->size();

        // Two sources of one run that would share an output name (a.jpg and
        // a.png) each keep theirs, even where existing files are overwritten.
        const fs::path wanted = file.out_dir / file.out_name;
        bool overwrite = line_.overwrite;
        if (overwrite) {
            std::lock_guard lock(mutex_);
            // The first source to claim a name may overwrite it; a later one finds it in the set
            // and writes without overwriting. Claiming under the lock, before the write, keeps two
            // threads from both winning. Normalising makes "out/./a.webp" and "out/a.webp" the
            // same name.
            overwrite = written_.insert(wanted.lexically_normal()).second;
        }
        auto written = write_output(file.out_dir, file.out_name, *bytes, overwrite);
        if (!written) {
            out.error = written.error();
            return out;
        }
        // The file got its name without overwriting, so the path actually written is recorded too,
        // and a later source wanting that name will not replace it.
        if (!overwrite && line_.overwrite) {
            std::lock_guard lock(mutex_);
            written_.insert(written->lexically_normal());
        }
        out.output = std::move(*written);
        out.ok = true;
        return out;
    }

    // Called on lane threads and, for rejected files, on the main thread. Erasing an index that
    // never entered in_work_ does nothing, so cancelled and rejected files need no special case.
    void finish(Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            in_work_.erase(outcome.index);
            finished_.push_back(std::move(outcome));
        }
        changed_.notify_one();
    }

    void report_until_done() {
        const std::size_t total = plan_.files.size();
        while (reported_ < total) {
            std::deque<Outcome> batch;
            {
                std::unique_lock lock(mutex_);
                // The 100 ms limit keeps the loop turning when no file finishes, so that an
                // interrupt is noticed and the progress row stays current.
                changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !finished_.empty(); });
                // Takes the whole queue at once, so that printing happens without the lock and
                // never holds up the lane threads.
                batch.swap(finished_);
            }
            // The exchange makes this take effect once. From here on compress_one() cancels
            // whatever it has not begun.
            if (g_interrupted.load() && !stop_.exchange(true)) stopped_ = true;
            for (auto& outcome : batch) report(outcome);
            if (tty_) draw_progress();
        }
        if (tty_ && drawn_) std::fputs("\r\033[K", stderr);
    }

    void report(const Outcome& o) {
        ++reported_;
        const PlannedFile& file = plan_.files[o.index];
        // Failed and cancelled files count as well, since the time estimate needs the bytes still
        // to be dealt with.
        done_bytes_ += sizes_[o.index];
        if (o.cancelled) {
            ++cancelled_;
            return;
        }
        std::string line;
        if (o.ok) {
            ++succeeded_;
            if (o.details == "broken") ++details_broken_;
            original_ += o.original_size;
            compressed_ += o.compressed_size;
            // On a terminal a success shows only in the progress row; elsewhere each one gets a
            // line. Failures are printed in both cases.
            if (!tty_) {
                line = "[" + std::to_string(reported_) + "/" + std::to_string(plan_.files.size()) + "] " + file.source +
                       " → " + o.output.string() + "  " + human_size(static_cast<double>(o.original_size)) + " → " +
                       human_size(static_cast<double>(o.compressed_size)) + "（" +
                       saving_text(o.original_size, o.compressed_size) + "）" + details_note(o.details) + "\n";
            }
        } else {
            ++failed_;
            line = (tty_ ? std::string()
                         : "[" + std::to_string(reported_) + "/" + std::to_string(plan_.files.size()) + "] ") +
                   file.source + "：失败：" + o.error + "\n";
        }
        if (!line.empty()) {
            // Clears the progress row first, or the message would be written over its remains.
            if (tty_ && drawn_) std::fputs("\r\033[K", stderr);
            std::fputs(line.c_str(), stderr);
        }
        // JSON goes to standard output and everything for people to standard error, so the two can
        // be redirected apart. Cancelled files have returned above and get no JSON line.
        if (line_.json) {
            std::string json = "{\"source\":";
            json::append_quoted(json, file.source);
            if (o.ok) {
                json += ",\"output\":";
                json::append_quoted(json, o.output.string());
                json += ",\"original_size\":" + std::to_string(o.original_size) +
                        ",\"compressed_size\":" + std::to_string(o.compressed_size) + ",\"width\":" + o.width +
                        ",\"height\":" + o.height;
                if (!o.details.empty()) {
                    json += ",\"details\":";
                    json::append_quoted(json, o.details);
                }
            } else {
                json += ",\"error\":";
                json::append_quoted(json, o.error);
            }
            json += "}\n";
            std::fputs(json.c_str(), stdout);
            // Flushed line by line, so that a program reading the pipe sees each file as it is
            // done.
            std::fflush(stdout);
        }
    }

    void draw_progress() {
        const std::size_t total = plan_.files.size();
        std::string working;
        {
            std::lock_guard lock(mutex_);
            // The highest index in work, that is, the file furthest along the plan.
            if (!in_work_.empty()) working = fs::path(plan_.files[*in_work_.rbegin()].source).filename().string();
        }
        std::string text = "[" + std::to_string(reported_) + "/" + std::to_string(total) + "] 已节省 " +
                           human_size(static_cast<double>(original_) - static_cast<double>(compressed_));
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        // Estimates from bytes, not files: 20 of 80 MB done in 10 s leaves 10 * 60 / 20 = 30 s.
        // The conditions avoid dividing by zero, an unsigned wrap and a wild guess in the first
        // second.
        if (done_bytes_ > 0 && total_bytes_ > done_bytes_ && elapsed > 1.0 && !stop_.load()) {
            text += " · 剩余约 " + clock_text(elapsed * static_cast<double>(total_bytes_ - done_bytes_) /
                                              static_cast<double>(done_bytes_));
        }
        if (stop_.load()) text += " · 正在停止…";
        const unsigned columns = terminal_columns();
        // Chinese characters take two columns; the count of code points is
        // doubled to keep the line on one row, so "\r" can redraw it.
        std::size_t used = 0;
        for (unsigned char c : text) used += (c & 0xC0) != 0x80 ? (c >= 0x80 ? 2 : 1) : 0;
        // With 80 columns and 40 used, the name gets (80 - 40 - 4) / 2 = 18 code points. At least
        // 9 free columns are required, so the limit is never below 2.
        if (!working.empty() && columns > used + 8) {
            text += " · " + shortened(working, (columns - used - 4) / 2);
        }
        std::fputs(("\r\033[K" + text).c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }

    void print_summary() {
        std::string text = "共 " + std::to_string(plan_.files.size()) + " 个文件：成功 " + std::to_string(succeeded_) +
                           " 个，失败 " + std::to_string(failed_) + " 个";
        // These totals cover successful files only; with none, or only empty sources, there is no
        // percentage to give.
        if (original_ > 0) {
            const long long percent =
                std::llround(100.0 * (static_cast<double>(original_) - static_cast<double>(compressed_)) /
                             static_cast<double>(original_));
            text +=
                percent >= 0 ? "，节省 " + std::to_string(percent) + "%" : "，增大 " + std::to_string(-percent) + "%";
        }
        if (cancelled_ > 0) text += "，未处理 " + std::to_string(cancelled_) + " 个";
        if (details_broken_ > 0) text += "，" + std::to_string(details_broken_) + " 个的 EXIF 无法读取，未保留拍摄信息";
        if (plan_.skipped > 0) text += "（文件夹中 " + std::to_string(plan_.skipped) + " 个非图片文件已跳过）";
        if (stopped_) text += "；已中断";
        std::fputs((text + "\n").c_str(), stderr);
    }

    const CompressCommandLine& line_;
    const Plan plan_;
    const bool tty_;
    host::FileRegistry files_;
    // One entry per planned file, in plan order; 0 where the size could not be read.
    std::vector<std::uint64_t> sizes_;
    std::uint64_t total_bytes_ = 0;
    const Clock::time_point started_ = Clock::now();

    // Set by the main thread, read by the lane threads.
    std::atomic<bool> stop_{false};
    // Guards finished_, in_work_ and written_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Outcome> finished_;  // reported by the main thread
    std::set<std::size_t> in_work_;
    std::set<fs::path> written_;  // outputs this run made, with --overwrite

    // The main thread's alone.
    std::size_t reported_ = 0, succeeded_ = 0, failed_ = 0, cancelled_ = 0, details_broken_ = 0;
    std::uint64_t original_ = 0, compressed_ = 0, done_bytes_ = 0;
    bool stopped_ = false, drawn_ = false;
};

// Paths from standard input, one a line; empty lines are left out.
void read_paths(std::vector<std::string>& paths) {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Lists with CRLF line ends leave a carriage return that would otherwise become part of
        // the path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.push_back(line);
    }
}

}  // namespace

int run_compress_command(const std::vector<std::string>& words) {
    auto parsed = parse_command_line(words);
    if (!parsed) {
        std::fprintf(stderr, "orlinex compress：%s\n%s", parsed.error().c_str(), std::string(usage_text()).c_str());
        return kExitUsage;
    }
    CompressCommandLine line = std::move(parsed).value();
    if (line.action == CompressCommandLine::Action::help) {
        std::fputs(help_text().c_str(), stdout);
        return kExitAllDone;
    }
    if (line.action == CompressCommandLine::Action::version) {
        std::fputs(version_text().c_str(), stdout);
        return kExitAllDone;
    }
    // Installed before paths are read and planned, so an early Ctrl+C is remembered and acted on
    // at the first pass of the reporting loop.
    catch_interrupt();
    if (line.paths_from_stdin) read_paths(line.paths);
    // Run refers to line, so line must be complete, including the paths from standard input, and
    // must outlive it.
    Run run(line, plan_files(line.paths, line.output_dir));
    return run.execute();
}

}  // namespace orlinex::cli
