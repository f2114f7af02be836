/*
 * Runs a local fake cloud service as a child process and gives tests blocking calls, record
 * readers and small codecs for it. The first call of a FakeCloud accessor goes through started(),
 * which makes a certificate, spawns a ChildServer and keeps the announced URLs in one static
 * state; later calls read that state. TearDown() stops the child and removes its folder. fetch()
 * and upload() wait on a future filled by the asynchronous callback, and control() and
 * seen_requests() talk to the service through fetch().
 */
#include "support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

// POSIX leaves it to the program to declare this; the child gets the same environment.
extern char** environ;

namespace orlinex::net::test {
namespace {

struct FakeCloudState {
    // Null until the service has started; started() and TearDown() both decide by this pointer.
    std::unique_ptr<ChildServer> server;
    std::string http, https, pem, cert_path, dir;
};

FakeCloudState& fake() {
    static FakeCloudState state;
    return state;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

ChildServer::ChildServer(std::vector<std::string> argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes into the pipe; the child's standard error stays that of the test
    // program.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // The argument array must end in a null pointer. The other entries point into the strings of
    // argv, which live until the constructor returns.
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end. If it stayed open, a child that died before "ready"
    // would never cause an end of file, and fgets below would block for good.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // Reads the announcement; the child's later output goes nowhere.
    FILE* out = fdopen(pipe_fds[0], "r");
    char line[1024];
    bool ready = false;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text{line};
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text == "ready") {
            ready = true;
            break;
        }
        if (text.starts_with("listening ")) urls_.push_back(text.substr(10));
    }
    // Closes pipe_fds[0] as well, since fdopen took the descriptor over.
    std::fclose(out);
    if (!ready) throw std::runtime_error(argv[0] + " did not get ready");
}

ChildServer::~ChildServer() {
    // The guard matters because kill with -1 would signal every process the user may reach.
    // Waiting afterwards reaps the child, so it has really ended when the destructor returns.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "net_tests: %s\n", why.c_str());
    std::abort();
}

// Starts the service on first use, so that tests without network do not pay
// for it.
FakeCloudState& started() {
    auto& f = fake();
    if (f.server) return f;
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/net_tests_XXXXXX";
    if (mkdtemp(dir) == nullptr) give_up("cannot make a temporary folder");
    f.dir = dir;
    f.cert_path = f.dir + "/cert.pem";
    std::string key = f.dir + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        key + " -out " + f.cert_path + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) give_up("openssl could not make a certificate");
    f.pem = read_file(f.cert_path);
    f.server = std::make_unique<ChildServer>(std::vector<std::string>{
        "python3", ORLINEX_FAKE_CLOUD, "--port", "0", "--https-port", "0", "--cert", f.cert_path, "--key", key});
    // The order is part of the contract with the script: http is announced first, https second.
    if (f.server->urls().size() != 2) give_up("the fake cloud service did not announce two URLs");
    f.http = f.server->urls()[0];
    f.https = f.server->urls()[1];
    return f;
}

}  // namespace

void FakeCloud::SetUp() {}

void FakeCloud::TearDown() {
    auto& f = fake();
    if (!f.server) return;
    // The child is stopped first, so it no longer runs when the folder with its certificate and
    // key is removed.
    f.server.reset();
    std::system(("rm -rf " + f.dir).c_str());
}

// The reference points into the static state, so a fixture may keep it for as long as tests run.
const std::string& FakeCloud::http() {
    return started().http;
}
const std::string& FakeCloud::https() {
    return started().https;
}
const std::string& FakeCloud::certificate_pem() {
    return started().pem;
}
const std::string& FakeCloud::certificate_path() {
    return started().cert_path;
}

RuntimeOptions test_options() {
    RuntimeOptions o;
    o.limits.connect = std::chrono::seconds(5);
    o.limits.stall = std::chrono::seconds(10);
    o.proxies = Proxies{};
    return o;
}

namespace {

// A call that gives no answer within answer_deadline becomes a failed Result, so it fails one test
// and does not hang the whole program.
template <typename T>
Result<T> wait_for(std::future<Result<T>> future) {
    if (future.wait_for(answer_deadline) != std::future_status::ready) return fail("test: no answer in time");
    return future.get();
}

}  // namespace

Result<FetchResponse> fetch(Runtime& runtime, FetchRequest request) {
    // The callback shares ownership of the promise because it may still run after a timeout has
    // made this function return.
    auto promise = std::make_shared<std::promise<Result<FetchResponse>>>();
    auto future = promise->get_future();
    api_fetch(runtime, std::move(request), [promise](Result<FetchResponse> r) { promise->set_value(std::move(r)); });
    return wait_for(std::move(future));
}

Result<FetchResponse> fetch(Runtime& runtime, std::string method, std::string url, std::optional<std::string> body,
                            std::optional<std::string> bearer) {
    return fetch(runtime, FetchRequest{std::move(method), std::move(url), std::move(body), std::move(bearer)});
}

Result<std::string> upload(Runtime& runtime, UploadRequest request) {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    upload_image(runtime, std::move(request), [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
    return wait_for(std::move(future));
}

nlohmann::json control(Runtime& runtime, const std::string& name, const nlohmann::json& value) {
    auto r = fetch(runtime, "POST", FakeCloud::http() + "/_control/" + name, value.dump());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r) return nullptr;
    EXPECT_EQ(r->status, 200) << r->body;
    // With exceptions switched off, a body that is not JSON gives a discarded value.
    return nlohmann::json::parse(r->body, nullptr, false);
}

nlohmann::json seen_requests(Runtime& runtime) {
    auto r = fetch(runtime, "GET", FakeCloud::http() + "/_control/requests");
    EXPECT_TRUE(r.ok());
    // An empty array lets callers loop over the result without a check of their own.
    if (!r) return nlohmann::json::array();
    return nlohmann::json::parse(r->body)["requests"];
}

std::string session_token(Runtime& runtime) {
    // If control() got no answer, "session" is null here and get throws, so no test goes on with
    // an empty token.
    return control(runtime, "issue_session", {{"email", "tester@example.com"}})["session"].get<std::string>();
}

// The record keeps headers as an array of name and value pairs. Names are compared without regard
// to ASCII case, and the first match wins.
std::optional<std::string> header(const nlohmann::json& record, std::string_view name) {
    for (const auto& pair : record["headers"]) {
        std::string key = pair[0].get<std::string>();
        // Equal length is needed before the loop, which uses the index of key for name too.
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i])))
                same = false;
        if (same) return pair[1].get<std::string>();
    }
    return std::nullopt;
}

// Collects six bits a character and emits a byte once eight are there. For "aGk=", "aG" gives 12
// bits, hence "h" with 4 left; "k" makes 10, hence "i" with 2 left, which are dropped. Padding and
// line breaks are skipped like other characters outside the alphabet.
std::string base64_decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        auto pos = alphabet.find(c);
        if (pos == std::string::npos) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Without the unsigned type, a byte above 127 could be negative and index outside hex.
        // Such bytes are encoded one by one; "/" becomes "%2F".
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool is_boundary(std::string_view text) {
    if (text.size() != 4 * 16 + 3) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Each group takes 17 places with its dash, so the dashes stand at 16, 33 and 50.
        bool ok = i % 17 == 16 ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) return false;
    }
    return true;
}

int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is zero, so the system picks a free one, and getsockname reads it back. The
    // socket never listens, and a connection to that port is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace orlinex::net::test

// The fake service runs for the whole test program.
static testing::Environment* const fake_cloud_environment =
    testing::AddGlobalTestEnvironment(new orlinex::net::test::FakeCloud);
