// UniqueFd: a move-only owner of one POSIX file descriptor, closed on every
// path out.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orlinex {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset() noexcept {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    // Closes now and returns 0, or the errno of a late write error that
    // close reports.
    int close() noexcept {
        const int status = ::close(std::exchange(fd_, -1));
        return status == 0 ? 0 : errno;
    }

private:
    int fd_;
};

}  // namespace orlinex
