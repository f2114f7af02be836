// The network runtime and the two network operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace orlinex::net {

// Worker pool for the CPU side of a call, plus the thread that drives the
// transfers. Dropping it abandons calls in flight without answering them.
class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void post(std::function<void()> task);  // runs on a worker

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
public:
    Impl& impl() { return *impl_; }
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

// Both call `done` exactly once, on some thread of the runtime.
void api_fetch(Runtime& runtime, FetchRequest request, std::function<void(Result<FetchResponse>)> done);
// Success: the service's answer as compact JSON text.
void upload_image(Runtime& runtime, UploadRequest request, std::function<void(Result<std::string>)> done);

}  // namespace orlinex::net
