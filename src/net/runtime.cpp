/*
 * Turns fetch and upload calls into engine exchanges, and the answers into results. A call first
 * runs as a pool task that checks its input and builds the HttpRequest; bad input ends the call
 * there and nothing is sent. Impl::send() then passes the request to the engine, whose callback
 * posts the answer back to the pool, where judge_fetch() or judge_upload() decides the outcome.
 * Parsing thus stays off the engine's thread, and a call waiting for the network holds no worker.
 */
#include "net/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/ascii.h"
#include "core/processors.h"
#include "core/worker_pool.h"
#include "net/ca_bundle.h"
#include "net/engine.h"
#include "net/failure.h"
#include "net/multipart.h"
#include "net/text.h"
#include "net/url.h"

namespace orlinex::net {
namespace {

// An explicit count is taken as it is; otherwise one processor gives 2 workers, three give 3 and
// sixteen give 4.
unsigned pool_size(unsigned requested) {
    if (requested != 0) return requested;
    return std::clamp(usable_processors(), 2u, 4u);
}

// An empty lower-case variable counts as unset, so it cannot switch off a value in the upper-case
// one.
std::string environment(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if (value == nullptr || *value == '\0') value = std::getenv(upper);
    return value == nullptr ? std::string{} : std::string{value};
}

// A request URL must be an absolute http or https URL with a host.
Result<Url> request_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail(failure::builder());
    if (!url->is_http() || !url->has_host()) return fail(failure::builder(url->text));
    return std::move(*url);
}

// Counts open brackets outside strings, so that deep nesting is refused before code that recurses
// per level, such as dump(), meets it. With limit 2, [[1]] reaches depth 2 and passes, [[[ fails
// at the third bracket, and ["[["] only reaches 1. Mismatched brackets are left to the parser.
bool nesting_within(std::string_view json, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : json) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The upload's answer, judged: a 2xx JSON value is the result; any other
// status fails with the service's error code, if it gave a text one.
Result<std::string> judge_upload(const HttpResponse& response) {
    switch (response.end) {
        case BodyEnd::complete:
            break;
        case BodyEnd::broken:
            return fail(failure::body_read(response.url));
        case BodyEnd::stalled:
            return fail(failure::stalled(response.url));
        case BodyEnd::too_large:
            return fail(failure::too_large(response.url));
    }
    if (!nesting_within(response.body, kMaxJsonDepth)) return fail(failure::decoding_body());
    auto value = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail(failure::decoding_body());
    // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
    if (response.status >= 200 && response.status <= 299)
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // {"error":{"code":"quota"}} fails with "quota"; a numeric code, or an error that is a plain
    // string, falls through to upload_failed().
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_object()) {
            auto code = error->find("code");
            if (code != error->end() && code->is_string()) return fail(code->get<std::string>());
        }
    }
    return fail(failure::upload_failed());
}

// The status is not judged here: a 404 is a successful result that carries 404. Only a body over
// the cap fails the call; after a broken or stalled one the caller gets the status and a body left
// at its default.
Result<FetchResponse> judge_fetch(HttpResponse&& response) {
    FetchResponse result;
    result.status = static_cast<std::uint16_t>(response.status);
    switch (response.end) {
        case BodyEnd::complete:
            result.body = repair_utf8(std::move(response.body));
            break;
        // A body that breaks off after the head is given up, not the call.
        case BodyEnd::broken:
        case BodyEnd::stalled:
            break;
        case BodyEnd::too_large:
            return fail(failure::too_large(response.url));
    }
    return result;
}

}  // namespace

Proxies Proxies::from_environment() {
    Proxies p;
    p.http = environment("http_proxy", "HTTP_PROXY");
    p.https = environment("https_proxy", "HTTPS_PROXY");
    p.all = environment("all_proxy", "ALL_PROXY");
    p.no_proxy = environment("no_proxy", "NO_PROXY");
    return p;
}

// Member order matters. The engine is declared last and so destroyed first: its destructor joins a
// thread whose callbacks still use `pool`, which must exist until then.
struct Runtime::Impl {
    WorkerPool pool;
    Engine engine;

    // Proxies given in the options replace those of the environment as a whole, even with empty
    // fields, while an empty certificate string selects the built-in roots.
    explicit Impl(RuntimeOptions o)
        : pool(pool_size(o.workers)),
          engine(o.limits, o.proxies ? std::move(*o.proxies) : Proxies::from_environment(),
                 o.root_certificates.empty() ? std::string{builtin_root_certificates()}
                                             : std::move(o.root_certificates)) {}

    // The pool stops first, so that no task can start an exchange on an engine
    // that is going away; the engine then drops what is in flight, and its
    // last answers, posted to the stopped pool, are dropped too.
    ~Impl() { pool.stop(); }

    // Runs `request` and hands the engine's answer to `judge` on a worker.
    template <typename Judge>
    void send(HttpRequest request, Judge judge) {
        // Only the hand-over runs on the engine's thread, since a slow callback there would hold
        // up the other transfers.
        engine.start(std::move(request), [this, judge = std::move(judge)](Result<HttpResponse> r) mutable {
            pool.post([judge = std::move(judge), r = std::move(r)]() mutable { judge(std::move(r)); });
        });
    }
};

Runtime::Runtime() : Runtime(RuntimeOptions{}) {}
Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Runtime::~Runtime() = default;

void api_fetch(Runtime& runtime, FetchRequest request, std::function<void(Result<FetchResponse>)> done) {
    Runtime::Impl& impl = *runtime.impl_;
    impl.pool.post([&impl, request = std::move(request), done = std::move(done)]() mutable {
        auto method = normalise_method(request.method);
        if (!method) return done(fail(failure::invalid_method()));
        auto url = request_url(request.url);
        if (!url) return done(std::move(url).take_error());
        // The engine appends the token to its header line unchanged, so it has to be checked here.
        if (request.bearer && !is_header_value(*request.bearer)) return done(fail(failure::builder()));

        HttpRequest http;
        http.method = std::move(*method);
        http.url = std::move(*url);
        if (request.bearer) http.authorization = "Bearer " + *request.bearer;
        if (request.body) http.content_type = "application/json";
        http.body = std::move(request.body);
        impl.send(std::move(http), [done = std::move(done)](Result<HttpResponse> r) mutable {
            if (!r) return done(std::move(r).take_error());
            done(judge_fetch(std::move(*r)));
        });
    });
}

void upload_image(Runtime& runtime, UploadRequest request, std::function<void(Result<std::string>)> done) {
    Runtime::Impl& impl = *runtime.impl_;
    impl.pool.post([&impl, request = std::move(request), done = std::move(done)]() mutable {
        auto content_type = normalise_media_type(request.mime);
        if (!content_type) return done(fail(failure::builder()));
        auto boundary = make_boundary();
        if (!boundary) return done(std::move(boundary).take_error());
        std::string form = build_form(*boundary, request.filename, *content_type, request.bytes);
        std::vector<std::uint8_t>().swap(request.bytes);  // the form holds the only copy now

        // Without its trailing slashes a base ending in "/api//" gives "/api/v1/images", with no
        // empty path segments in between.
        std::string base = request.api_base;
        while (!base.empty() && base.back() == '/') base.pop_back();
        auto url = request_url(base + "/v1/images");
        if (!url) return done(std::move(url).take_error());
        if (!is_header_value(request.api_key)) return done(fail(failure::builder()));

        HttpRequest http;
        http.method = "POST";
        http.url = std::move(*url);
        http.authorization = "Bearer " + request.api_key;
        // This must be the boundary the form was built with. Its hexadecimal digits and "-" need
        // no quotes here.
        http.content_type = "multipart/form-data; boundary=" + *boundary;
        http.body = std::move(form);
        impl.send(std::move(http), [done = std::move(done)](Result<HttpResponse> r) mutable {
            if (!r) return done(std::move(r).take_error());
            done(judge_upload(*r));
        });
    });
}

}  // namespace orlinex::net
