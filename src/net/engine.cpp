#include "net/engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/ascii.h"
#include "core/handle.h"
#include "net/failure.h"

namespace orlinex::net {
namespace {

using CurlEasy = Handle<CURL, curl_easy_cleanup>;
using CurlMulti = Handle<CURLM, curl_multi_cleanup>;
using CurlList = Handle<curl_slist, curl_slist_free_all>;
using CurlUrl = Handle<CURLU, curl_url_cleanup>;
using CurlText = Handle<char, curl_free>;
using Clock = std::chrono::steady_clock;

constexpr int max_redirects = 10;

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_scheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') return true;
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

// The target of a Location header, absolute, or nothing when it cannot be
// made into a URL. Relative references are resolved against the URL that
// was answered.
std::optional<std::string> resolve_location(const Url& base, std::string_view location) {
    // Raw non-ASCII bytes and spaces are percent-encoded first; libcurl's URL
    // parser refuses them, while browsers accept them.
    std::string encoded;
    append_percent_encoded(encoded, location, [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
    if (has_scheme(encoded)) return encoded;
    CurlUrl handle{curl_url()};
    if (!handle) return std::nullopt;
    unsigned flags = CURLU_NON_SUPPORT_SCHEME;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.without_fragment.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), flags) != CURLUE_OK) return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
    CurlText owned{out};
    return std::string{owned.get()};
}

}  // namespace

// The answer body as it arrives. It is kept in blocks rather than in one
// string that doubles as it grows: the old buffers a doubling string leaves
// behind stay resident in the allocator, so a body cut off at the cap would
// cost two to three times the cap. In blocks it costs the cap, and a complete
// body is copied into one string of its exact size, block by block, only at
// the end.
class BodyBuffer {
public:
    std::size_t size() const { return size_; }

    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    // An announced length is taken in one block, so that the usual answer
    // needs neither more blocks nor the final copy.
    void expect(std::size_t length) {
        if (blocks_.empty() && length > 0) blocks_.emplace_back().reserve(length);
    }

    void append(const char* data, std::size_t len) {
        while (len > 0) {
            if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity())
                blocks_.emplace_back().reserve(std::clamp(size_, min_block, max_block));
            std::string& block = blocks_.back();
            std::size_t n = std::min(len, block.capacity() - block.size());
            block.append(data, n);
            data += n;
            len -= n;
            size_ += n;
        }
    }

    // The whole body; each block is let go as soon as it has been copied.
    std::string take() {
        std::string out;
        if (blocks_.size() == 1) {
            out = std::move(blocks_.front());
        } else {
            out.reserve(size_);
            for (std::string& block : blocks_) {
                out += block;
                std::string().swap(block);
            }
        }
        clear();
        return out;
    }

private:
    static constexpr std::size_t min_block = std::size_t{64} << 10;
    static constexpr std::size_t max_block = std::size_t{1} << 20;
    std::vector<std::string> blocks_;
    std::size_t size_ = 0;
};

// One exchange, from its first request to its final answer. It lives on the
// engine's thread only, from start() to the call of its callback.
struct Transfer {
    HttpRequest request;
    Engine::Callback done;
    CurlEasy easy;
    CurlList headers;
    std::size_t max_body = 0;

    // The answer of the current hop.
    BodyBuffer body;
    std::size_t header_bytes = 0;
    bool head_done = false;
    bool too_large = false;
    std::optional<std::string> location;
    int redirects = 0;

    // Stall watch: byte counts sampled since the connection came up, oldest
    // first, reaching back at least one stall period once that has passed.
    std::deque<std::pair<Clock::time_point, curl_off_t>> progress;

    void reset_answer() {
        body.clear();
        header_bytes = 0;
        head_done = false;
        too_large = false;
        location.reset();
        progress.clear();
    }
};

namespace {

// libcurl calls these from inside curl_multi_perform(); no exception may
// unwind through its C frames, so an allocation failure stops the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * count;
    std::string_view line{data, len};
    t.header_bytes += len;
    try {
        if (line.starts_with("HTTP/")) {
            // A new answer head: an interim 1xx answer may have come before it.
            t.head_done = false;
            t.location.reset();
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) t.head_done = true;
        } else if (starts_with_nocase(line, "location:")) {
            t.location = std::string{trim_ascii_space(line.substr(9))};
        }
    } catch (...) {
        return 0;
    }
    return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * count;
    if (t.body.size() + len > t.max_body) {
        t.too_large = true;
        return 0;  // any count other than `len` makes libcurl stop the transfer
    }
    try {
        if (t.body.size() == 0) {
            curl_off_t announced = -1;
            curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0 && static_cast<std::size_t>(announced) <= t.max_body)
                t.body.expect(static_cast<std::size_t>(announced));
        }
        t.body.append(data, len);
    } catch (...) {
        t.too_large = true;
        return 0;
    }
    return len;
}

}  // namespace

// Threads: libcurl allows a handle to be used by one thread at a time only
// (libcurl-thread(3)), so every easy handle and the multi handle are touched
// by the engine's thread alone. The one exception libcurl documents is
// curl_multi_wakeup(3), which start() and the destructor use to interrupt
// curl_multi_poll() from other threads. New exchanges reach the engine's
// thread through `incoming`, under `mutex`.
struct Engine::State {
    Limits limits;
    // How often the stall watch looks at the transfers.
    std::chrono::milliseconds check_period{500};
    Proxies proxies;
    std::string roots;
    CurlMulti multi;

    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming;  // guarded by `mutex`
    std::atomic<bool> stopping{false};

    // Owned by the engine's thread.
    std::vector<std::unique_ptr<Transfer>> active;
    std::thread thread;

    void run();
    bool configure(Transfer& t);
    void launch(std::unique_ptr<Transfer> t);
    void finished(Transfer* t, CURLcode code);
    void check_stalls();
    std::unique_ptr<Transfer> detach(Transfer* t);
    void answer(std::unique_ptr<Transfer> t, Result<HttpResponse> result);
    std::string proxy_for(const Url& url) const;
};

std::string Engine::State::proxy_for(const Url& url) const {
    const std::string& specific = url.scheme == "https" ? proxies.https : proxies.http;
    return specific.empty() ? proxies.all : specific;
}

// Sets every option of one hop from scratch. Options are reset between hops so
// that nothing of the previous request (method, body, headers) leaks into the
// next one.
bool Engine::State::configure(Transfer& t) {
    CURL* e = t.easy.get();
    curl_easy_reset(e);
    const HttpRequest& r = t.request;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK; };

    set(CURLOPT_URL, r.url.without_fragment.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    // Signals cannot be used for time limits in a threaded program.
    set(CURLOPT_NOSIGNAL, 1L);
    // A name lookup still running on libcurl's resolver thread is left to
    // finish on its own when the exchange is dropped, rather than waited for:
    // closing the application must not hang on a slow DNS server.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // Every call gets its own connections, name lookups and TLS sessions: the
    // multi handle would otherwise pool them across calls.
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));

    // Server certificates are checked against our own roots only; the
    // default file and directory of the system store are switched off.
    curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));

    // The proxy is always set explicitly: libcurl alone would ignore an
    // upper-case HTTP_PROXY. An empty one means a direct connection.
    std::string proxy = proxy_for(r.url);
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, proxies.no_proxy.c_str());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr)
            ok = false;
        else
            list = next;
    };
    add("Accept: */*");
    add("Expect:");  // never wait for "100 Continue" before sending a body
    if (r.authorization) add("Authorization: " + *r.authorization);
    if (r.content_type) add("Content-Type: " + *r.content_type);
    t.headers.reset(list);
    set(CURLOPT_HTTPHEADER, list);

    if (r.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (r.body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
            set(CURLOPT_POSTFIELDS, r.body->data());
        } else if (r.method == "GET") {
            set(CURLOPT_HTTPGET, 1L);
        }
        if (r.method != "GET" || r.body) set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    return ok;
}

void Engine::State::launch(std::unique_ptr<Transfer> t) {
    t->reset_answer();
    if (!configure(*t) || curl_multi_add_handle(multi.get(), t->easy.get()) != CURLM_OK) {
        std::string url = t->request.url.text;
        answer(std::move(t), fail(failure::sending(url)));
        return;
    }
    active.push_back(std::move(t));
}

std::unique_ptr<Transfer> Engine::State::detach(Transfer* t) {
    curl_multi_remove_handle(multi.get(), t->easy.get());
    auto it = std::find_if(active.begin(), active.end(), [t](const auto& p) { return p.get() == t; });
    std::unique_ptr<Transfer> owned = std::move(*it);
    active.erase(it);
    return owned;
}

void Engine::State::answer(std::unique_ptr<Transfer> t, Result<HttpResponse> result) {
    Callback done = std::move(t->done);
    t.reset();
    done(std::move(result));
}

void Engine::State::finished(Transfer* raw, CURLcode code) {
    std::unique_ptr<Transfer> t = detach(raw);
    const std::string url = t->request.url.text;
    bool too_large = t->too_large || code == CURLE_FILESIZE_EXCEEDED;

    if (code != CURLE_OK && !t->head_done) {
        if (too_large) return answer(std::move(t), fail(failure::too_large(url)));
        if (code == CURLE_OPERATION_TIMEDOUT) return answer(std::move(t), fail(failure::connect_timeout(url)));
        return answer(std::move(t), fail(failure::sending(url)));
    }

    long status = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);

    if (is_redirect(status) && t->location) {
        auto target = resolve_location(t->request.url, *t->location);
        std::optional<Url> next = target ? parse_url(*target) : std::nullopt;
        if (!next) return answer(std::move(t), fail(failure::redirect(url)));
        if (++t->redirects > max_redirects || !next->is_http() || !next->has_host())
            return answer(std::move(t), fail(failure::redirect(next->text)));

        HttpRequest& r = t->request;
        // 303 turns every method but HEAD into GET; 301 and 302 do so for POST,
        // as browsers do. 307 and 308 repeat the request as it was.
        bool to_get = (status == 303 && r.method != "GET" && r.method != "HEAD") ||
                      ((status == 301 || status == 302) && r.method == "POST");
        if (to_get) {
            r.method = "GET";
            r.body.reset();
            r.content_type.reset();
        }
        // Credentials are for the origin they were given to.
        if (!next->same_origin(r.url)) r.authorization.reset();
        r.url = std::move(*next);
        return launch(std::move(t));
    }

    HttpResponse response;
    response.status = status;
    response.url = url;
    if (code == CURLE_OK)
        response.end = BodyEnd::complete;
    else
        response.end = too_large ? BodyEnd::too_large : BodyEnd::broken;
    if (response.end == BodyEnd::complete) {
        try {
            response.body = t->body.take();
        } catch (const std::bad_alloc&) {
            // No room for the joined copy: as good as a body over the cap.
            response.end = BodyEnd::too_large;
        }
    }
    answer(std::move(t), std::move(response));
}

void Engine::State::check_stalls() {
    const auto now = Clock::now();
    const auto window_start = now - limits.stall;
    const auto threshold = static_cast<curl_off_t>(limits.stall_bytes);
    std::vector<Transfer*> stalled;
    for (auto& t : active) {
        curl_off_t sent = 0, ready = 0;
        curl_easy_getinfo(t->easy.get(), CURLINFO_SIZE_UPLOAD_T, &sent);
        curl_easy_getinfo(t->easy.get(), CURLINFO_PRETRANSFER_TIME_T, &ready);
        curl_off_t total = sent + static_cast<curl_off_t>(t->header_bytes + t->body.size());
        auto& samples = t->progress;
        if (ready == 0 && t->header_bytes == 0) {
            // Still connecting: the connect time limit watches this phase.
            samples.clear();
            continue;
        }
        // This runs after every burst of socket activity; a sample per check
        // period is enough and keeps the list short on a fast transfer.
        if (samples.empty() || now - samples.back().first >= check_period) samples.emplace_back(now, total);
        // The oldest sample kept is the last one taken at or before the window's start.
        while (samples.size() >= 2 && samples[1].first <= window_start) samples.pop_front();
        const auto& [since, total_then] = samples.front();
        if (since <= window_start && total - total_then < threshold) stalled.push_back(t.get());
    }
    for (Transfer* raw : stalled) {
        std::unique_ptr<Transfer> t = detach(raw);
        std::string url = t->request.url.text;
        if (!t->head_done) {
            answer(std::move(t), fail(failure::stalled(url)));
            continue;
        }
        HttpResponse response;
        curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
        response.end = BodyEnd::stalled;
        response.url = url;
        answer(std::move(t), std::move(response));
    }
}

void Engine::State::run() {
    const long check_ms = static_cast<long>(check_period.count());
    while (!stopping.load()) {
        std::vector<std::unique_ptr<Transfer>> fresh;
        {
            std::lock_guard lock(mutex);
            fresh.swap(incoming);
        }
        for (auto& t : fresh) launch(std::move(t));

        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* owner = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
            CURLcode code = msg->data.result;
            // `msg` is invalid once the handle leaves the multi handle.
            finished(static_cast<Transfer*>(owner), code);
        }
        check_stalls();
        // Sleeps until a socket is ready, a libcurl timer runs out, the stall
        // watch is due, or start() or the destructor wakes it.
        int timeout = active.empty() ? 60000 : static_cast<int>(check_ms);
        curl_multi_poll(multi.get(), nullptr, 0, timeout, nullptr);
    }
    for (auto& t : active) curl_multi_remove_handle(multi.get(), t->easy.get());
    active.clear();
}

Engine::Engine(Limits limits, Proxies proxies, std::string root_certificates) : state_(std::make_unique<State>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    state_->limits = limits;
    state_->check_period =
        std::chrono::milliseconds(std::clamp<std::chrono::milliseconds::rep>(limits.stall.count() / 4, 10, 500));
    state_->proxies = std::move(proxies);
    state_->roots = std::move(root_certificates);
    state_->multi.reset(curl_multi_init());
    state_->thread = std::thread([s = state_.get()] { s->run(); });
}

Engine::~Engine() {
    state_->stopping.store(true);
    curl_multi_wakeup(state_->multi.get());
    state_->thread.join();
    state_->incoming.clear();
    state_->multi.reset();
    state_.reset();
    curl_global_cleanup();
}

void Engine::start(HttpRequest request, Callback done) {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    t->easy.reset(curl_easy_init());
    t->max_body = state_->limits.max_body_bytes;
    if (!t->easy) {
        std::string url = t->request.url.text;
        Callback cb = std::move(t->done);
        t.reset();
        return cb(fail(failure::sending(url)));
    }
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping.load()) state_->incoming.push_back(std::move(t));
    }
    // Once the engine stops, new exchanges are dropped unanswered.
    if (t) return;
    // The multi handle's wakeup is the one call that is safe from any thread.
    curl_multi_wakeup(state_->multi.get());
}

}  // namespace orlinex::net
