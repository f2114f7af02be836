// orlinex-bench: times the compress_image command's whole native path on real
// files, from the call envelope the page sends to the reply envelope the
// bridge sends back.
//
//   orlinex-bench compress [--quality Q] [--lossless] [--max-side N] [--out DIR]
//                          [--repeat N] [--breakdown] [--one-thread] [--reference-argb]
//                          [--target-size BYTES] [--animation] [--keep-details] FILE...
//
// Each call runs as the application runs a file compressed alone: within a
// compression lane sized as the application's, so that it has the lane's
// spare processors for the encoder, a colour conversion and a resize.
// --one-thread runs the calls without a lane, on one thread, as when every
// processor is busy with another file.
// One line per file, tab-separated: file name, width, height, original_size,
// optimized_size, median milliseconds; or the file name and its failure text.
// --breakdown adds lines starting with '#': the median peak of resident
// memory during the command alone above what was resident at its start; one
// that splits the median into
// the bridge's share (envelope decoding, argument decoding, reply writing) and
// the image work, one with the median processor time of the whole call, one
// with the decoding step's time and share, for a file with a colour profile
// one with the conversion's own cost (wall and processor time) and its share
// of the whole call, with --max-side one with the resizing step's, and
// with --keep-details one with the details step's (finding, building and
// adding the EXIF block). --reference-argb encodes through an
// ARGB picture instead of running the command, so that its output can be
// compared byte for byte.
// --target-size runs the calls with that target and prints, tab-separated:
// file name, "target", the target, the quality chosen, optimized_size, the
// number of whole encodes, median milliseconds, then the median milliseconds of the
// same call at quality 82 without a target (one encode; both timed after one
// untimed call, so that neither bears the process's start-up) and the ratio of the
// two, the number of encodes of the search's probe (an eighth of the
// picture's rows each), and last the ratio of the two calls' median processor
// times (all threads), which a busy machine disturbs less than wall time; or
// the file name and the failure text.
// --animation asks for animations to be kept, and adds the frame count of
// each output to its line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/call.h"
#include "bridge/json_scan.h"
#include "commands/arguments.h"
#include "commands/commands.h"
#include "core/processors.h"
#include "exec/memory_budget.h"
#include "image/compress.h"
#include "image/decode.h"
#include "image/encode.h"
#include "image/estimate.h"
#include "image/limits.h"
#include "image/resize.h"

namespace {

using namespace orlinex;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string quality_json;      // empty: the argument is left out, for the command's default
    std::string max_side_json;     // empty: the argument is left out
    std::string target_size_json;  // empty: the argument is left out
    bool lossless = false;
    bool keep_details = false;  // carry the shooting details over
    std::string out_dir;
    int repeat = 1;
    bool breakdown = false;
    bool reference_argb = false;
    bool one_thread = false;
    bool animation = false;
    std::vector<std::string> files;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This process's processor time, of all its threads: on a busy machine it
// tracks the work done where wall time also counts the waiting.
double cpu_ms() {
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when unread.
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return 0;
}

// Starts a new peak of resident memory from the present (writing 5 to
// clear_refs resets VmHWM) and gives the resident KiB it starts from.
long reset_peak_kib() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS:");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool read_file(const std::string& path, bridge::Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void write_file(const std::filesystem::path& path, const bridge::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string member(const std::string& json, std::string_view key) {
    auto members = json::scan_object(json);
    if (!members) return "?";
    for (const auto& m : *members) {
        if (m.key == key) return std::string(m.raw);
    }
    return "?";
}

// The call's arguments as JSON, as the page writes them.
std::string call_arguments(const Options& o) {
    std::string json = std::string("{\"lossless\":") + (o.lossless ? "true" : "false");
    if (!o.quality_json.empty()) json += ",\"quality\":" + o.quality_json;
    if (!o.max_side_json.empty()) json += ",\"max_side\":" + o.max_side_json;
    if (!o.target_size_json.empty()) json += ",\"target_size\":" + o.target_size_json;
    if (o.animation) json += ",\"animation\":true";
    if (o.keep_details) json += ",\"keep_details\":true";
    return json + "}";
}

// The envelope exactly as the page's invoke function builds it.
std::string call_envelope(const Options& o, const bridge::Bytes& data) {
    bridge::Call call;
    call.command = "compress_image";
    call.args_json = call_arguments(o);
    call.binary["data"] = data;
    return bridge::encode_call(call);
}

// The bridge's share alone: envelope in, arguments out, and the reply written
// back for a result of the same shape.
void breakdown(const Options& o, const std::string& name, const std::string& envelope, const bridge::Reply& reply,
               double whole_ms) {
    std::vector<double> decode_ms, args_ms, reply_ms;
    for (int i = 0; i < o.repeat; ++i) {
        auto t = Clock::now();
        auto call = bridge::decode_call(envelope);
        decode_ms.push_back(ms_since(t));
        t = Clock::now();
        auto args = commands::CompressArgs::decode(std::move(*call));
        args_ms.push_back(ms_since(t));
        if (!args) return;
        t = Clock::now();
        const std::string out = bridge::encode_reply(reply);
        reply_ms.push_back(ms_since(t));
    }
    const double bridge_ms = median(decode_ms) + median(args_ms) + median(reply_ms);
    std::printf("#\t%s\tdecode_call %.3f\targs %.3f\tencode_reply %.3f\tbridge %.3f\timage %.1f\tshare %.2f%%\n",
                name.c_str(), median(decode_ms), median(args_ms), median(reply_ms), bridge_ms, whole_ms - bridge_ms,
                100.0 * bridge_ms / (whole_ms - bridge_ms));
}

// Whether a lone call has processors to spare, as the lane tells it.
bool spare_threads(const Options& o) {
    return !o.one_thread && usable_processors() > 1;
}

// Median wall and processor milliseconds of `o.repeat` runs of `step`.
template <typename Step>
std::pair<double, double> time_step(const Options& o, Step&& step) {
    std::vector<double> times, cpu;
    for (int i = 0; i < o.repeat; ++i) {
        const auto t = Clock::now();
        const double c = cpu_ms();
        step();
        cpu.push_back(cpu_ms() - c);
        times.push_back(ms_since(t));
    }
    return {median(times), median(cpu)};
}

// The settings the command decodes from the call's arguments, with the
// processors to spare a lone call has.
image::CompressSettings settings_of(const Options& o) {
    bridge::Call call;
    call.command = "compress_image";
    call.args_json = call_arguments(o);
    call.binary["data"] = {};
    auto args = commands::CompressArgs::decode(std::move(call));
    image::CompressSettings settings = args ? args->settings : image::CompressSettings{};
    settings.spare_processors = spare_threads(o);
    return settings;
}

// The colour conversion's cost: decoding as the command does, converted to
// sRGB, against the same decoding left in the file's colours. Printed only
// for a file that is converted.
void conversion_share(const Options& o, const std::string& name, const bridge::Bytes& data, double whole_ms,
                      double whole_cpu_ms) {
    const auto settings = settings_of(o);
    image::DecodeOptions as_command{.rgba8 = true,
                                    .to_srgb = true,
                                    .opaque_rgb8 = true,
                                    .opaque_rgb8_max_side = settings.max_side,
                                    .spare_processors = settings.spare_processors};
    image::DecodeOptions unconverted = as_command;
    unconverted.to_srgb = false;
    const auto converted = image::decode_image(data, as_command);
    const auto plain = image::decode_image(data, unconverted);
    if (!converted || !plain) return;
    const bool same = converted->type == plain->type &&
                      std::equal(converted->samples8.span().begin(), converted->samples8.span().end(),
                                 plain->samples8.span().begin(), plain->samples8.span().end());
    if (same) return;
    const auto [with_ms, with_cpu] = time_step(o, [&] { (void)image::decode_image(data, as_command); });
    const auto [without_ms, without_cpu] = time_step(o, [&] { (void)image::decode_image(data, unconverted); });
    std::printf("#\t%s\tcolour conversion\t%.1f ms\tshare %.1f%%\tcpu %.1f ms of %.1f ms\tshare %.1f%%\n", name.c_str(),
                with_ms - without_ms, 100.0 * (with_ms - without_ms) / whole_ms, with_cpu - without_cpu, whole_cpu_ms,
                100.0 * (with_cpu - without_cpu) / whole_cpu_ms);
}

// The decoding step alone, as the command decodes (colour conversion
// included), against the whole call: for formats whose decoder is slow
// (HEIF, AVIF) it is the larger part.
void decode_share(const Options& o, const std::string& name, const bridge::Bytes& data, double whole_ms,
                  double whole_cpu_ms) {
    const auto settings = settings_of(o);
    const image::DecodeOptions as_command{.rgba8 = true,
                                          .to_srgb = true,
                                          .opaque_rgb8 = true,
                                          .opaque_rgb8_max_side = settings.max_side,
                                          .spare_processors = settings.spare_processors};
    if (!image::decode_image(data, as_command)) return;
    const auto [ms, cpu] = time_step(o, [&] { (void)image::decode_image(data, as_command); });
    std::printf("#\t%s\tdecode\t%.1f ms\tshare %.1f%%\tcpu %.1f ms of %.1f ms\tshare %.1f%%\n", name.c_str(), ms,
                100.0 * ms / whole_ms, cpu, whole_cpu_ms, 100.0 * cpu / whole_cpu_ms);
}

// The details step alone: finding the source's EXIF block, building the new
// one and adding it to the output WebP, as the command does after encoding.
void details_share(const Options& o, const std::string& name, const bridge::Bytes& data, const bridge::Bytes& webp,
                   std::uint32_t width, std::uint32_t height, double whole_ms, double whole_cpu_ms) {
    const auto [ms, cpu] = time_step(o, [&] {
        const auto details = image::shooting_details(image::find_exif(data), width, height);
        if (details.outcome == image::DetailsOutcome::kept) (void)image::attach_exif(webp, details.exif);
    });
    std::printf("#\t%s\tshooting details\t%.2f ms\tshare %.2f%%\tcpu %.2f ms of %.1f ms\tshare %.2f%%\n", name.c_str(),
                ms, 100.0 * ms / whole_ms, cpu, whole_cpu_ms, 100.0 * cpu / whole_cpu_ms);
}

// The resizing step alone, on the same upright RGBA the command resizes.
void resize_share(const Options& o, const std::string& name, const bridge::Bytes& data, double whole_ms,
                  double whole_cpu_ms) {
    auto decoded = image::decode_image(data);
    if (!decoded) return;
    const auto settings = settings_of(o);
    const image::ImageSize from{decoded->width, decoded->height};
    const auto to = image::fit_within(from, settings.max_side);
    const auto rgba = image::convert_to_rgba(*decoded);
    decoded = fail("released");
    const auto [ms, cpu] = time_step(o, [&] { (void)image::resize_rgba(rgba, from, to, settings.spare_processors); });
    std::printf("#\t%s\tresize %ux%u -> %ux%u\t%.1f ms\tshare %.1f%%\tcpu %.1f ms of %.1f ms\tshare %.1f%%\n",
                name.c_str(), from.width, from.height, to.width, to.height, ms, 100.0 * ms / whole_ms, cpu,
                whole_cpu_ms, 100.0 * cpu / whole_cpu_ms);
}

// The command's image work with the picture imported as ARGB, for the
// byte-for-byte check of the YUV import.
Result<image::CompressResult> compress_via_argb(const bridge::Bytes& data, const Options& o) {
    auto decoded = image::decode_image(data);
    if (!decoded) return fail("decode failed: " + decoded.error());
    const auto w = decoded->width, h = decoded->height;
    if (w > image::MAX_IMAGE_SIDE || h > image::MAX_IMAGE_SIDE) {
        return fail("image too large: " + std::to_string(w) + "x" + std::to_string(h));
    }
    auto rgba = image::convert_to_rgba(*decoded);
    decoded = fail("released");
    image::CompressSettings settings = settings_of(o);
    settings.spare_processors = false;
    auto webp =
        image::encode_webp(std::move(rgba), w, h, settings, image::PixelLayout::rgba, image::PictureImport::argb);
    if (!webp) return std::move(webp).take_error();
    image::CompressResult r;
    r.width = w;
    r.height = h;
    r.original_size = data.size();
    r.optimized_size = webp->size();
    r.bytes = std::move(*webp);
    return r;
}

// The command's image work as the lane runs it, with the options the command
// builds from its arguments; the search's encode count is not in the reply.
Result<image::CompressResult> lane_compress(const Options& o, const bridge::Bytes& data,
                                            commands::CompressionLane& lane, const std::string& target_json) {
    bridge::Call call;
    call.command = "compress_image";
    // The handle stands in for the bytes, which are passed on as they are.
    Options with_target = o;
    with_target.target_size_json = target_json;
    call.args_json = "{\"handle\":\"bench\"," + call_arguments(with_target).substr(1);
    auto args = commands::CompressArgs::decode(std::move(call));
    if (!args) return std::move(args).take_error();
    auto compress = [&](bool threads_to_spare) {
        image::CompressSettings settings = args->settings;
        settings.spare_processors = threads_to_spare && !o.one_thread;
        return image::compress_image(data, settings);
    };
    return lane.run_within_budget(image::compression_estimate(data, o.lossless), compress);
}

// A call with a target beside the same call at quality 82 without one.
int run_target(const Options& o, const std::string& name, const bridge::Bytes& data) {
    commands::CompressionLane lane{usable_processors(), exec::machine_memory_budget()};
    Options plain = o;
    plain.quality_json = "82";
    std::vector<double> target_ms, plain_ms, target_cpu, plain_cpu;
    Result<image::CompressResult> result = fail("not run");
    // One call untimed first: the process's first call pays once for what
    // every later one finds ready (the lane's threads, libwebp's function
    // tables), which would otherwise be counted against whichever call runs
    // first.
    (void)lane_compress(plain, data, lane, "");
    for (int i = 0; i < o.repeat; ++i) {
        auto t = Clock::now();
        double c = cpu_ms();
        result = lane_compress(o, data, lane, o.target_size_json);
        target_cpu.push_back(cpu_ms() - c);
        target_ms.push_back(ms_since(t));
        t = Clock::now();
        c = cpu_ms();
        auto single = lane_compress(plain, data, lane, "");
        plain_cpu.push_back(cpu_ms() - c);
        plain_ms.push_back(ms_since(t));
        if (!single) {
            std::printf("%s\t%s\n", name.c_str(), single.error().c_str());
            return 1;
        }
    }
    if (!result) {
        std::printf("%s\t%s\n", name.c_str(), result.error().c_str());
        std::fflush(stdout);
        return 1;
    }
    const double ms = median(target_ms), single_ms = median(plain_ms);
    const double cpu = median(target_cpu), single_cpu = median(plain_cpu);
    std::printf("%s\ttarget\t%s\t%g\t%llu\t%d\t%.1f\t%.1f\t%.2f\t%d\t%.2f\n", name.c_str(), o.target_size_json.c_str(),
                static_cast<double>(result->quality), static_cast<unsigned long long>(result->optimized_size),
                result->encodes, ms, single_ms, ms / single_ms, result->probe_encodes,
                single_cpu > 0 ? cpu / single_cpu : 0.0);
    if (!o.out_dir.empty()) write_file(std::filesystem::path(o.out_dir) / (name + ".webp"), result->bytes);
    std::fflush(stdout);
    return 0;
}

int run_file(const Options& o, const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    bridge::Bytes data;
    if (!read_file(path, data)) {
        std::printf("%s\tcannot read the file\n", name.c_str());
        return 1;
    }
    if (!o.target_size_json.empty()) return run_target(o, name, data);
    std::vector<double> times;
    if (o.reference_argb) {
        Result<image::CompressResult> result = fail("not run");
        for (int i = 0; i < o.repeat; ++i) {
            const auto t = Clock::now();
            result = compress_via_argb(data, o);
            times.push_back(ms_since(t));
        }
        if (!result) {
            std::printf("%s\t%s\n", name.c_str(), result.error().c_str());
            return 1;
        }
        std::printf("%s\t%u\t%u\t%llu\t%llu\t%.1f\n", name.c_str(), result->width, result->height,
                    static_cast<unsigned long long>(result->original_size),
                    static_cast<unsigned long long>(result->optimized_size), median(times));
        if (!o.out_dir.empty()) write_file(std::filesystem::path(o.out_dir) / (name + ".webp"), result->bytes);
        return 0;
    }

    std::string envelope = call_envelope(o, data);
    const bridge::Bytes source = o.breakdown ? data : bridge::Bytes{};
    data = {};  // from here on only the envelope holds the file, as in the host
    bridge::Reply reply;
    std::vector<double> cpu, peak_above;
    commands::CompressionLane lane{usable_processors(), exec::machine_memory_budget()};
    for (int i = 0; i < o.repeat; ++i) {
        const double c = cpu_ms();
        const auto t = Clock::now();
        // The host lets go of the request body once the call is decoded; so
        // does the last round here, so that its peak memory is the host's.
        std::string body = i + 1 == o.repeat && !o.breakdown ? std::move(envelope) : envelope;
        auto call = bridge::decode_call(body);
        std::string().swap(body);
        auto args = call ? commands::CompressArgs::decode(std::move(*call)) : std::move(call).take_error();
        // The harness's own copies of a large file can outgrow the work
        // itself, so the peak is also taken over the command alone.
        const long resident = reset_peak_kib();
        reply = args ? commands::compress_image(std::move(*args), nullptr, o.one_thread ? nullptr : &lane)
                     : bridge::Reply::failure(args.error());
        peak_above.push_back(static_cast<double>(status_kib("VmHWM:") - resident) / 1024.0);
        const std::string sent = bridge::encode_reply(reply);
        times.push_back(ms_since(t));
        cpu.push_back(cpu_ms() - c);
        if (sent.empty()) return 1;
    }
    if (!reply.ok) {
        std::printf("%s\t%s\n", name.c_str(), reply.text.c_str());
        return 1;
    }
    const double whole = median(times);
    std::printf("%s\t%s\t%s\t%s\t%s\t%.1f", name.c_str(), member(reply.text, "width").c_str(),
                member(reply.text, "height").c_str(), member(reply.text, "original_size").c_str(),
                member(reply.text, "optimized_size").c_str(), whole);
    if (o.animation) std::printf("\t%s frames", member(reply.text, "frames").c_str());
    std::printf("\n");
    if (o.breakdown) std::printf("#\t%s\tpeak %.1f MiB above the call's start\n", name.c_str(), median(peak_above));
    if (o.breakdown) {
        breakdown(o, name, envelope, reply, whole);
        std::printf("#\t%s\tcpu %.1f ms\n", name.c_str(), median(cpu));
    }
    if (o.breakdown) decode_share(o, name, source, whole, median(cpu));
    if (o.breakdown) conversion_share(o, name, source, whole, median(cpu));
    if (o.breakdown && !o.max_side_json.empty()) resize_share(o, name, source, whole, median(cpu));
    if (o.breakdown && o.keep_details) {
        for (const auto& [key, bytes] : reply.binary) {
            if (key != "bytes") continue;
            details_share(o, name, source, bytes, std::uint32_t(std::atol(member(reply.text, "width").c_str())),
                          std::uint32_t(std::atol(member(reply.text, "height").c_str())), whole, median(cpu));
        }
    }
    if (!o.out_dir.empty()) {
        for (const auto& [key, bytes] : reply.binary) {
            if (key == "bytes") write_file(std::filesystem::path(o.out_dir) / (name + ".webp"), bytes);
        }
    }
    std::fflush(stdout);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: orlinex-bench compress [--quality Q] [--lossless] [--max-side N] [--out DIR] [--repeat N]\n"
                 "                              [--breakdown] [--one-thread] [--reference-argb]\n"
                 "                              [--target-size BYTES] [--animation] [--keep-details] FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "compress") return usage();
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--quality") {
            o.quality_json = value();
            if (o.quality_json.empty()) return usage();
        } else if (arg == "--lossless") {
            o.lossless = true;
        } else if (arg == "--keep-details") {
            o.keep_details = true;
        } else if (arg == "--max-side") {
            o.max_side_json = value();
            if (o.max_side_json.empty()) return usage();
        } else if (arg == "--target-size") {
            o.target_size_json = value();
            if (o.target_size_json.empty()) return usage();
        } else if (arg == "--out") {
            o.out_dir = value();
        } else if (arg == "--repeat") {
            o.repeat = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--breakdown") {
            o.breakdown = true;
        } else if (arg == "--one-thread") {
            o.one_thread = true;
        } else if (arg == "--reference-argb") {
            o.reference_argb = true;
        } else if (arg == "--animation") {
            o.animation = true;
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            o.files.push_back(arg);
        }
    }
    // The reference path encodes the source as it is; it has no resizing step
    // and keeps no details.
    if (o.files.empty() || (o.reference_argb && (!o.max_side_json.empty() || o.keep_details))) return usage();
    if (!o.out_dir.empty()) std::filesystem::create_directories(o.out_dir);
    int failures = 0;
    for (const auto& f : o.files) failures += run_file(o, f);
    return failures == 0 ? 0 : 1;
}
