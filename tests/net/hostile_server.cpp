/*
 * Runs a loopback TCP server inside the test process: one thread accepts, and each accepted
 * connection gets its own thread, which runs a behaviour and then closes the socket. If an accept
 * behaviour was given, it runs at once; otherwise the request is read first and its path picks the
 * behaviour. The threads share one stop flag and look at it between short polls or sleeps, since
 * nothing else wakes them. The destructor sets that flag and then joins every thread, so a
 * behaviour has to return once its send or pause reports false.
 */
#include "hostile_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "core/ascii.h"

namespace orlinex::net::test {
namespace {

using namespace std::chrono_literals;

// Every wait is cut into slices this long, so that a stopping server is noticed quickly.
constexpr int slice_ms = 20;

// Waits for `events` on `fd` for one slice; 1 when ready, 0 when not yet, -1 on error.
int wait_slice(int fd, short events) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, slice_ms);
    // A signal that interrupts the poll counts as "not yet", so the caller goes round its loop and
    // looks at the stop flag again.
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    // An error flag counts only without the wanted event. A mere hang-up gives 1, so that the
    // following recv can report the end of the stream.
    return (p.revents & (POLLERR | POLLNVAL)) != 0 && (p.revents & events) == 0 ? -1 : 1;
}

}  // namespace

bool HostileServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (stopping_.load()) return false;
        int ready = wait_slice(fd_, POLLOUT);
        if (ready < 0) return false;
        if (ready == 0) continue;
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and could end the
        // whole test program. MSG_DONTWAIT keeps a large block from blocking past the stop flag.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        // The kernel may take only a part: if 20000 of 65536 bytes fit, the other 45536 go out in
        // later rounds.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HostileServer::Connection::pause(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load()) return false;
        // A pause of 250 ms wakes about every 20 ms to look at the flag; one shorter than a slice
        // sleeps its own length.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(time, std::chrono::milliseconds(slice_ms)));
    }
    return !stopping_.load();
}

void HostileServer::Connection::hold() {
    while (pause(std::chrono::milliseconds(200))) {
    }
}

// Reads the head up to the empty line and then as many body bytes as the
// head announced, so that closing the socket later does not reset the
// connection under an answer still on its way.
bool HostileServer::Connection::read_request() {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    char buffer[16384];
    while (true) {
        if (head_end == std::string::npos) {
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                std::string_view head{data.data(), head_end};
                auto first_space = head.find(' ');
                // Without any space, npos + 1 wraps to 0 and this search fails too, so one check
                // after both is enough.
                auto second_space = head.find(' ', first_space + 1);
                if (first_space == std::string_view::npos || second_space == std::string_view::npos) return false;
                // For "GET /drip HTTP/1.1" the spaces are at 3 and 9, so the path is the 5
                // characters from 4 on.
                path_ = std::string{head.substr(first_space + 1, second_space - first_space - 1)};
                for (std::size_t pos = head.find("\r\n"); pos != std::string_view::npos;
                     pos = head.find("\r\n", pos + 2)) {
                    // The last header line has no line break left in `head`; the length then comes
                    // out huge and substr cuts it at the end.
                    std::string_view line = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
                    if (starts_with_nocase(line, "content-length:"))
                        body_length = std::strtoul(std::string{line.substr(15)}.c_str(), nullptr, 10);
                }
            }
        }
        // The 4 is the empty line's "\r\n\r\n": a head ending at 100 with 50 body bytes needs 154.
        // Without an announced length the head alone is enough.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) return true;
        if (data.size() > (std::size_t{64} << 20)) return false;
        if (stopping_.load()) return false;
        int ready = wait_slice(fd_, POLLIN);
        if (ready < 0) return false;
        if (ready == 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

HostileServer::HostileServer(Routes routes) : routes_(std::move(routes)) {
    start();
}

HostileServer::HostileServer(Behaviour on_accept) : on_accept_(std::move(on_accept)) {
    start();
}

void HostileServer::start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose a free port, which getsockname can only report after the bind.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() uses the listener at once and a constructor that throws
    // earlier then leaves no thread to join.
    acceptor_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer() {
    stopping_.store(true);
    acceptor_.join();
    // The acceptor is gone, so the list no longer grows.
    for (auto& t : connections_) t.join();
    ::close(listener_);
}

std::string HostileServer::url(std::string_view scheme) const {
    return std::string{scheme} + "://127.0.0.1:" + std::to_string(port_);
}

bool HostileServer::wait_accepted(int count, std::chrono::milliseconds deadline) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (accepted_.load() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void HostileServer::serve() {
    while (!stopping_.load()) {
        if (wait_slice(listener_, POLLIN) <= 0) continue;
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        // Counted before the connection's thread starts, so wait_accepted() says nothing about
        // whether a request was read.
        ++accepted_;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] {
            Connection connection{fd, stopping_};
            if (on_accept_)
                on_accept_(connection);
            else
                dispatch(connection);
            ::close(fd);
        });
    }
}

void HostileServer::dispatch(Connection& connection) {
    if (!connection.read_request()) return;
    const Behaviour* best = nullptr;
    std::size_t best_length = 0;
    for (const auto& [prefix, behaviour] : routes_) {
        // "/drip/v1/images" also matches "/drip", so one route serves a fetch and an upload.
        // Between equally long prefixes the first listed wins.
        if (connection.path().starts_with(prefix) && (best == nullptr || prefix.size() > best_length)) {
            best = &behaviour;
            best_length = prefix.size();
        }
    }
    if (best != nullptr)
        (*best)(connection);
    else
        connection.send(answer_head(404, {"Content-Length: 0", "Connection: close"}));
}

std::string answer_head(int status, const std::vector<std::string>& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
    for (const auto& h : headers) head += h + "\r\n";
    head += "\r\n";
    return head;
}

}  // namespace orlinex::net::test
