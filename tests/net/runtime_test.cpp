// The runtime as a whole: time limits, the body cap, concurrency, shutdown
// and proxies.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "support.h"

namespace orlinex::net::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets the two time limits that the tests below lean on. They end calls with different texts,
// "connection timed out" for the first and "request stalled" for the second, so a test can tell
// which one fired.
RuntimeOptions quick_limits() {
    RuntimeOptions o = test_options();
    o.limits.connect = 500ms;
    o.limits.stall = 400ms;
    return o;
}

// A listening socket that never accepts, with its one-connection backlog
// already taken, so that a further connect is left hanging.
class BlackHole {
public:
    BlackHole() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 0);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        for (int& fd : fillers_) {
            // Non-blocking, because a connect that finds the queue full would otherwise hang the
            // constructor itself. The results are ignored: one filler takes the place in the
            // queue, and the other may stay pending.
            fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ~BlackHole() {
        // The fillers stay open until here, since they have to occupy the queue for as long as a
        // test uses the port.
        for (int fd : fillers_) close(fd);
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[2] = {-1, -1};
};

// The TCP connection is never completed, so the connect limit of 500 ms has to end the call,
// before any request could be sent.
TEST(TimeLimits, AConnectionThatIsNeverAcceptedTimesOut) {
    BlackHole hole;
    Runtime runtime{quick_limits()};
    std::string url = "http://127.0.0.1:" + std::to_string(hole.port()) + "/x";
    auto r = fetch(runtime, "GET", url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "connection timed out for url (" + url + ")");
}

TEST(TimeLimits, AServerThatNeverAnswersStalls) {
    Runtime runtime{quick_limits()};
    std::string url = FakeCloud::http() + "/_test/hang";
    auto r = fetch(runtime, "GET", url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "request stalled for url (" + url + ")");

    // An upload adds "/v1/images" to the base URL it is given, and the failure text names that
    // full URL.
    auto u = upload(runtime, UploadRequest{{1, 2, 3}, "a.png", "image/png", "k", url});
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "request stalled for url (" + url + "/v1/images)");
}

TEST(TimeLimits, ABodyThatStallsEndsTheCall) {
    Runtime runtime{quick_limits()};
    std::string url = FakeCloud::http() + "/_test/stall";
    // A forwarded request keeps its status and loses the body it could not finish.
    auto r = fetch(runtime, "GET", url + "?status=201");
    ASSERT_TRUE(r.ok()) << r.error();
    // 201 instead of the usual 200 shows that the status was taken from the head that arrived and
    // is not a default.
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "");
    // An upload cannot judge half an answer.
    auto u = upload(runtime, UploadRequest{{1}, "a.png", "image/png", "k", url});
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "request stalled for url (" + url + "/v1/images)");
}

// The answer takes 300 ms against a stall limit of 400 ms, which leaves about 100 ms for
// everything else. Changing either number can make this test fail on a busy machine.
TEST(TimeLimits, ASlowAnswerWithinTheLimitsIsWaitedFor) {
    Runtime runtime{quick_limits()};
    // Waiting for the head is silence too, so the answer comes just inside
    // the stall limit; the stall watch must not fire early.
    auto r = fetch(runtime, "GET", FakeCloud::http() + "/_test/slow?ms=300");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, "slow 300");
}

// Tests both sides of the boundary: 1000 bytes equal the cap and pass whole, while 1001 fail the
// call instead of being cut short.
TEST(BodyCap, AnswersLargerThanTheCapFail) {
    RuntimeOptions options = test_options();
    options.limits.max_body_bytes = 1000;
    Runtime runtime{options};
    auto fits = fetch(runtime, "GET", FakeCloud::http() + "/_test/big?bytes=1000");
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->body.size(), 1000u);

    std::string url = FakeCloud::http() + "/_test/big?bytes=1001";
    auto r = fetch(runtime, "GET", url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "response body too large for url (" + url + ")");
}

TEST(Concurrency, ManySlowCallsOverlap) {
    Runtime runtime{test_options()};
    constexpr int calls = 50;
    constexpr auto delay = 1000ms;
    std::vector<std::future<Result<FetchResponse>>> answers;
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        // A promise cannot be copied, but a lambda holding a shared pointer to one can. The
        // pointer also keeps the promise alive after this round of the loop has ended.
        auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
        answers.push_back(promise->get_future());
        api_fetch(runtime, FetchRequest{"GET", FakeCloud::http() + "/_test/slow?ms=1000", {}, {}},
                  [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); });
    }
    for (auto& a : answers) {
        // The bounded wait turns a callback that never comes into a failed test instead of a hang.
        ASSERT_EQ(a.wait_for(answer_deadline), std::future_status::ready);
        auto r = a.get();
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->body, "slow 1000");
    }
    // The bound below is 10 s, against 50 s for calls made one by one. Even five at a time would
    // need ten rounds of a second each and miss it.
    auto elapsed = Clock::now() - start;
    // One after another they would take fifty delays; together about one.
    EXPECT_LT(elapsed, 10 * delay) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

TEST(Concurrency, AnswersArriveInTheOrderTheyFinish) {
    Runtime runtime{test_options()};
    std::mutex mutex;
    std::vector<std::string> order;
    std::promise<void> both;
    // The lock keeps the list whole should the callbacks run on different threads. The size passes
    // 2 just once, so the promise is set once; a second set_value would throw.
    auto record = [&](std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
        if (order.size() == 2) both.set_value();
    };
    api_fetch(runtime, FetchRequest{"GET", FakeCloud::http() + "/_test/slow?ms=1500", {}, {}},
              [&](Result<FetchResponse>) { record("slow"); });
    // Gives the slow call a clear head start. It should finish after about 1500 ms and the fast
    // one after about 110 ms, so an order by start would read "slow", "fast" and fail.
    std::this_thread::sleep_for(100ms);
    api_fetch(runtime, FetchRequest{"GET", FakeCloud::http() + "/_test/slow?ms=10", {}, {}},
              [&](Result<FetchResponse>) { record("fast"); });
    ASSERT_EQ(both.get_future().wait_for(answer_deadline), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

TEST(Shutdown, DroppingTheRuntimeAbandonsCallsInFlightPromptly) {
    // Shared with the callbacks, so the counter exists for as long as one of them does, even after
    // the runtime is gone.
    auto answered = std::make_shared<std::atomic<int>>(0);
    auto runtime = std::make_unique<Runtime>(test_options());
    for (int i = 0; i < 5; ++i) {
        api_fetch(*runtime, FetchRequest{"GET", FakeCloud::http() + "/_test/hang", {}, {}},
                  [answered](Result<FetchResponse>) { ++*answered; });
        upload_image(*runtime, UploadRequest{{1}, "a", "image/png", "k", FakeCloud::http() + "/_test/hang"},
                     [answered](Result<std::string>) { ++*answered; });
    }
    std::this_thread::sleep_for(300ms);  // let them connect and wait
    auto start = Clock::now();
    // Destroys the runtime while five fetches and five uploads are still waiting for an answer.
    runtime.reset();
    EXPECT_LT(Clock::now() - start, 2s);
    // Leaves time for a late callback to show up. The count must stay 0: abandoned calls are
    // dropped without a callback, not reported as failures.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(answered->load(), 0);
}

// Clears the proxy variables in both spellings before setting its own, so that the settings of the
// machine running the tests cannot leak in. Whatever reads the environment has to do so while this
// object lives.
class ScopedEnv {
public:
    explicit ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) : vars_(std::move(vars)) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            unsetenv(name);
        for (auto& [name, value] : vars_) setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : vars_) unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::string>> vars_;
};

TEST(Proxies, AreReadFromEitherLetterCaseLowerFirst) {
    {
        // Covers three cases: only the upper-case name is set (HTTP), both are set and the
        // lower-case one wins (HTTPS), and the names without a scheme.
        ScopedEnv env({{"HTTP_PROXY", "http://upper:1"},
                       {"https_proxy", "http://lower:2"},
                       {"HTTPS_PROXY", "http://upper:2"},
                       {"ALL_PROXY", "socks5://all:3"},
                       {"NO_PROXY", "a,b"}});
        Proxies p = Proxies::from_environment();
        EXPECT_EQ(p.http, "http://upper:1");
        EXPECT_EQ(p.https, "http://lower:2");
        EXPECT_EQ(p.all, "socks5://all:3");
        EXPECT_EQ(p.no_proxy, "a,b");
    }
    {
        // An empty lower-case variable counts as not set, so the upper-case one is used.
        ScopedEnv env({{"http_proxy", ""}, {"HTTP_PROXY", "http://upper:1"}});
        EXPECT_EQ(Proxies::from_environment().http, "http://upper:1");
    }
}

// A file that cannot be opened gives an empty string, so a proxy that logged nothing shows up as a
// plain mismatch in the comparison.
std::string read_log(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Proxies, AnUpperCaseHttpProxyCarriesTheRequest) {
    // The process id keeps test processes running side by side apart. A leftover file of the same
    // name is removed first, because the log is compared as a whole.
    std::string log = testing::TempDir() + "proxy_log_" + std::to_string(getpid());
    std::remove(log.c_str());
    ChildServer proxy({"python3", ORLINEX_RECORD_PROXY, log});
    std::string target = FakeCloud::http() + "/_test/echo?via=proxy";
    {
        ScopedEnv env({{"HTTP_PROXY", proxy.urls().at(0)}});
        RuntimeOptions options = test_options();
        options.proxies.reset();  // from the environment
        Runtime runtime{options};
        // The method is given in lower case on purpose: the log below expects "GET", so it must be
        // upper-cased before it is sent.
        auto r = fetch(runtime, "get", target);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(nlohmann::json::parse(r->body)["path"], "/_test/echo?via=proxy");
    }
    // A client asks a proxy for the full URL, not just the path, so this line shows that the
    // request took that way.
    EXPECT_EQ(read_log(log), "GET " + target + " HTTP/1.1\n");
    {
        ScopedEnv env({{"HTTP_PROXY", proxy.urls().at(0)}, {"NO_PROXY", "127.0.0.1"}});
        RuntimeOptions options = test_options();
        options.proxies.reset();
        Runtime runtime{options};
        auto r = fetch(runtime, "GET", FakeCloud::http() + "/_test/echo?direct");
        ASSERT_TRUE(r.ok()) << r.error();
    }
    // The log must not have grown. The successful answer alone would prove little, since the proxy
    // could have delivered it as well.
    EXPECT_EQ(read_log(log), "GET " + target + " HTTP/1.1\n");
    std::remove(log.c_str());
}

}  // namespace
}  // namespace orlinex::net::test
