// Helpers of the network tests: loopback servers run as child processes, the
// fake cloud service as a global environment, and blocking wrappers around
// the asynchronous calls.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/runtime.h"

namespace orlinex::net::test {

// A child process whose standard output is read line by line until it
// prints "ready". It is stopped (by its own pid) when this object goes.
class ChildServer {
public:
    explicit ChildServer(std::vector<std::string> argv);
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // The URLs the child announced with "listening URL" lines, in order.
    const std::vector<std::string>& urls() const { return urls_; }

private:
    pid_t pid_ = -1;
    std::vector<std::string> urls_;
};

// The fake cloud service on loopback, over http and over https with a
// certificate made for this run. It starts when a test first asks for it
// and stops when the test program ends.
class FakeCloud : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static const std::string& http();   // e.g. http://127.0.0.1:40123
    static const std::string& https();  // e.g. https://127.0.0.1:40124
    static const std::string& certificate_pem();
    static const std::string& certificate_path();
};

// Limits short enough for tests, and no proxy whatever the environment says.
RuntimeOptions test_options();

constexpr auto answer_deadline = std::chrono::seconds(30);

Result<FetchResponse> fetch(Runtime& runtime, FetchRequest request);
Result<FetchResponse> fetch(Runtime& runtime, std::string method, std::string url,
                            std::optional<std::string> body = std::nullopt,
                            std::optional<std::string> bearer = std::nullopt);
Result<std::string> upload(Runtime& runtime, UploadRequest request);

// Sets a switch of the fake service; fails the test when it is refused.
nlohmann::json control(Runtime& runtime, const std::string& name,
                       const nlohmann::json& value = nlohmann::json::object());
// The requests the fake service saw, oldest first (control requests excluded).
nlohmann::json seen_requests(Runtime& runtime);
// A session token the fake service accepts.
std::string session_token(Runtime& runtime);

// The value of a header in an echo or request record, if present.
std::optional<std::string> header(const nlohmann::json& record, std::string_view name);
std::string base64_decode(std::string_view text);
std::string percent_encode(std::string_view text);

// True for a multipart boundary of the form the client makes: four groups of
// sixteen lower-case hexadecimal digits joined by "-". (Checked by hand, since
// std::regex trips a false uninitialised-use warning of GCC 12 in the
// sanitizer build.)
bool is_boundary(std::string_view text);

// A loopback port on which nothing listens.
int closed_port();

}  // namespace orlinex::net::test
