// A loopback server that misbehaves on purpose: endless or dripping bodies,
// enormous heads, redirects to places a client must not go, silence. It runs
// inside the test program on plain sockets, so every byte and every pause is
// under the test's control and no child process has to start.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orlinex::net::test {

class HostileServer {
public:
    // One accepted connection, as a behaviour sees it. Every wait gives up
    // when the server stops, so a behaviour that never ends on its own still
    // lets the server go.
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

        // Writes all of `bytes`; false once the peer is gone or the server stops.
        bool send(std::string_view bytes);
        // Waits without a byte; false when the server stops meanwhile.
        bool pause(std::chrono::milliseconds time);
        // Keeps the connection open without a byte until the server stops.
        void hold();

        // The request's path, once the request head has been read.
        const std::string& path() const { return path_; }

    private:
        friend class HostileServer;
        bool read_request();

        int fd_;
        const std::atomic<bool>& stopping_;
        std::string path_;
    };

    using Behaviour = std::function<void(Connection&)>;
    using Routes = std::vector<std::pair<std::string, Behaviour>>;

    // Reads each request (head and announced body), then runs the behaviour
    // of the longest path prefix that matches; the connection closes when the
    // behaviour returns. An unknown path gets a 404.
    explicit HostileServer(Routes routes);
    // Runs `on_accept` on each connection before reading anything: for a
    // server that never says a word, not even a TLS greeting.
    explicit HostileServer(Behaviour on_accept);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view scheme = "http") const;

    // Connections accepted so far.
    int accepted() const { return accepted_.load(); }
    // Waits until at least `count` connections were accepted; false at the deadline.
    bool wait_accepted(int count, std::chrono::milliseconds deadline) const;

private:
    void start();
    void serve();
    void dispatch(Connection& connection);

    Routes routes_;
    Behaviour on_accept_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<std::thread> connections_;  // guarded by `mutex_`
    std::thread acceptor_;
};

// The head of an answer: a status line, the given header lines and the empty line.
std::string answer_head(int status, const std::vector<std::string>& headers = {});

}  // namespace orlinex::net::test
