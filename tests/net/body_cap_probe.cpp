// Measures how much memory the network calls take from a server that sends
// without end, with the built-in limits: the resident size must level off near
// the body cap instead of growing with what the server sends, and fall back
// once the calls have ended.
//
//   net_body_cap_probe [rounds]
//
// It prints the peak and the remaining resident size above a baseline taken
// before the first call, for each kind of call. It is a measurement, not a
// test: the figures depend on the allocator and the machine.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "hostile_server.h"
#include "net/runtime.h"

namespace {

using namespace orlinex;
using namespace orlinex::net;
using test::HostileServer;

// A field of /proc/self/status in KiB: VmRSS (resident now) or VmHWM (peak).
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Lets the peak start again from the current resident size (Linux 4.0 and later).
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

template <typename T>
std::vector<Result<T>> wait_all(std::vector<std::future<Result<T>>>& futures) {
    std::vector<Result<T>> results;
    for (auto& f : futures) results.push_back(f.get());
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t cap = Limits{}.max_body_bytes;

    // Sends `total` bytes after `head`, or without end when `total` is 0.
    auto body = [](std::string head, std::size_t total) {
        return [head, total](HostileServer::Connection& c) {
            if (!c.send(head)) return;
            const std::string block(65536, 'a');
            for (std::size_t sent = 0; total == 0 || sent < total; sent += block.size()) {
                if (!c.send(std::string_view{block}.substr(
                        0, total == 0 ? block.size() : std::min(block.size(), total - sent))))
                    return;
            }
        };
    };
    HostileServer server{HostileServer::Routes{
        {"/endless", body(test::answer_head(200, {"Connection: close"}), 0)},
        {"/cap-announced", body(test::answer_head(200, {"Content-Length: " + std::to_string(cap)}), cap)},
        {"/cap-unannounced", body(test::answer_head(200, {"Connection: close"}), cap)},
    }};
    RuntimeOptions options;
    options.proxies = Proxies{};
    Runtime runtime{options};

    const long baseline = status_kib("VmRSS");
    std::printf("body cap %.0f MiB, baseline resident %.1f MiB\n", mib(static_cast<long>(cap >> 10)), mib(baseline));

    struct Kind {
        const char* name;
        const char* path;
        int parallel;
    };
    for (Kind kind : {Kind{"api_fetch endless", "/endless", 1}, Kind{"upload_image endless", "/endless", 1},
                      Kind{"api_fetch endless x4", "/endless", 4}, Kind{"api_fetch cap, length", "/cap-announced", 1},
                      Kind{"api_fetch cap, no length", "/cap-unannounced", 1}}) {
        const std::string url = server.url() + kind.path;
        for (int round = 0; round < rounds; ++round) {
            reset_peak();
            std::vector<std::future<Result<bool>>> calls;
            for (int i = 0; i < kind.parallel; ++i) {
                auto promise = std::make_shared<std::promise<Result<bool>>>();
                calls.push_back(promise->get_future());
                if (std::string{kind.name}.starts_with("api_fetch")) {
                    api_fetch(runtime, FetchRequest{"GET", url, std::nullopt, std::nullopt},
                              [promise](Result<FetchResponse> r) {
                                  promise->set_value(r ? Result<bool>{true} : fail(r.error()));
                              });
                } else {
                    upload_image(runtime, UploadRequest{{1, 2, 3}, "a.png", "image/png", "key", url},
                                 [promise](Result<std::string> r) {
                                     promise->set_value(r ? Result<bool>{true} : fail(r.error()));
                                 });
                }
            }
            std::string outcome;
            for (auto& r : wait_all(calls)) outcome = r ? "answered" : r.error();
            std::printf("%-26s round %d: peak +%.1f MiB, after +%.1f MiB (%s)\n", kind.name, round + 1,
                        mib(status_kib("VmHWM") - baseline), mib(status_kib("VmRSS") - baseline), outcome.c_str());
        }
    }
    return 0;
}
