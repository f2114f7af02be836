/*
 * Shares out a fixed number of bytes among threads, making callers wait in ticket order. reserve()
 * hands back a Reservation that points to its budget and returns the bytes when it is destroyed,
 * so the budget must outlive its reservations.
 */
#include "exec/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace orlinex::exec {

MemoryBudget::MemoryBudget(std::uint64_t capacity) : capacity_(capacity) {}

bool MemoryBudget::fits(std::uint64_t bytes) const {
    // Alone, anything fits: a call larger than the budget must still run.
    if (in_use_ == 0) return true;
    // The first test keeps the subtraction from wrapping. With a capacity of 100 and 70 in use, 30
    // fits and 31 does not.
    return bytes <= capacity_ && in_use_ <= capacity_ - bytes;
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    queue_.push_back(ticket);
    // Only the front ticket may go, even if a smaller request behind it would fit.
    changed_.wait(lock, [&] { return queue_.front() == ticket && fits(bytes); });
    queue_.pop_front();
    in_use_ += bytes;
    lock.unlock();
    // The next in line may fit beside this one.
    changed_.notify_all();
    return Reservation(this, bytes);
}

void MemoryBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    // All waiters are woken because waking a single one might pick a caller that is not at the
    // front, which would just sleep again.
    changed_.notify_all();
}

std::uint64_t MemoryBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return in_use_;
}

std::size_t MemoryBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Reservation::~Reservation() {
    release();
}

// Clearing budget_ makes a second release do nothing, so the bytes are returned once; moved-from
// reservations are empty in the same way.
void MemoryBudget::Reservation::release() {
    if (budget_ != nullptr) budget_->give_back(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

std::uint64_t machine_memory_budget() {
    constexpr std::uint64_t kFloor = 256ull << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return kFloor;
    // Half of 8 GiB gives 4 GiB; with 400 MiB the half, 200 MiB, is raised to the floor.
    return std::max(kFloor, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2);
}

}  // namespace orlinex::exec
