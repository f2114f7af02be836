// The transfer engine: one thread that drives every HTTP exchange of the
// runtime through a libcurl multi handle, following redirects itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "net/runtime.h"
#include "net/url.h"

namespace orlinex::net {

struct HttpRequest {
    std::string method;                        // an upper-case HTTP token
    Url url;                                   // http or https, with a host
    std::optional<std::string> authorization;  // the whole header value
    std::optional<std::string> content_type;
    std::optional<std::string> body;
};

// How reading the answer body ended.
enum class BodyEnd { complete, broken, stalled, too_large };

struct HttpResponse {
    long status = 0;
    std::string body;  // raw bytes; complete only when `end` says so
    BodyEnd end = BodyEnd::complete;
    std::string url;  // the URL of the final answer, in normal form
};

class Engine {
public:
    using Callback = std::function<void(Result<HttpResponse>)>;

    Engine(Limits limits, Proxies proxies, std::string root_certificates);
    // Stops the thread at once; exchanges in flight are dropped unanswered.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts one exchange. `done` runs once with the final answer head (after
    // redirects) and whatever body came, or with a failure text when no final
    // answer head arrived. It runs on the engine's thread, except when the
    // exchange cannot even be set up (libcurl has no handle to give): then it
    // runs at once, on the caller's thread, before start() returns. Either
    // way, keep `done` short and free of locks the caller may hold.
    void start(HttpRequest request, Callback done);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orlinex::net
