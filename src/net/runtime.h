// The network runtime and the two network operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace orlinex::net {

// Time and size limits of one call. A dead network must end in a failure, not
// in a promise that never settles; the defaults leave room for a large upload
// on a slow line, since only a transfer that all but stands still is stopped.
struct Limits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};  // resolving, TCP and TLS
    // A transfer that moves fewer than `stall_bytes` bytes, sent and received
    // together, within any `stall` period is stalled. Counting bytes rather
    // than waiting for complete silence keeps a server that sends one byte at
    // a time from holding a call open for ever; 1 KiB in two minutes is far
    // below any working line. 0 turns the watch off.
    std::chrono::milliseconds stall{std::chrono::seconds(120)};
    std::size_t stall_bytes = 1024;
    std::size_t max_body_bytes = std::size_t{32} << 20;  // answer body held in memory
};

// Proxy settings in the form of the usual environment variables.
struct Proxies {
    std::string http;      // http_proxy / HTTP_PROXY
    std::string https;     // https_proxy / HTTPS_PROXY
    std::string all;       // all_proxy / ALL_PROXY
    std::string no_proxy;  // no_proxy / NO_PROXY
    // Reads the variables, lower case first, as most tools do.
    static Proxies from_environment();
};

struct RuntimeOptions {
    Limits limits;
    std::optional<Proxies> proxies;  // none: read from the environment once, at construction
    std::string root_certificates;   // PEM; empty: the roots built into the program
    unsigned workers = 0;            // 0: a small pool sized to the machine
};

struct FetchRequest;
struct FetchResponse;
struct UploadRequest;

// Worker pool for the CPU side of a call, plus the thread that drives the
// transfers. Dropping it abandons calls in flight without answering them.
class Runtime {
public:
    Runtime();
    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;

    friend void api_fetch(Runtime&, FetchRequest, std::function<void(Result<FetchResponse>)>);
    friend void upload_image(Runtime&, UploadRequest, std::function<void(Result<std::string>)>);
};

struct FetchRequest {
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> bearer;
};

struct FetchResponse {
    std::uint16_t status = 0;
    std::string body;  // valid UTF-8
};

struct UploadRequest {
    std::vector<std::uint8_t> bytes;
    std::string filename;
    std::string mime;
    std::string api_key;
    std::string api_base;
};

// Both call `done` exactly once, on a worker of the runtime, unless the
// runtime is destroyed first: then calls in flight are dropped unanswered.
void api_fetch(Runtime& runtime, FetchRequest request, std::function<void(Result<FetchResponse>)> done);
// Success: the service's answer as compact JSON text.
void upload_image(Runtime& runtime, UploadRequest request, std::function<void(Result<std::string>)> done);

}  // namespace orlinex::net
