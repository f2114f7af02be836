// A process-wide memory budget for work whose peak memory is known in
// advance, such as decoding and encoding an image whose size the file's
// header gives.
//
// A caller reserves its estimate before it starts and gives it back when it
// ends. Reservations are granted strictly in the order they were asked for,
// so a large one is never overtaken for ever by a stream of small ones. One
// that is larger than the whole budget is still granted, once nothing else is
// reserved: it then runs alone, and everything behind it waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace orlinex::exec {

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t capacity);
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Holds a granted amount; gives it back when destroyed. Move-only.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        void release();
        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Blocks until `bytes` can be granted, in turn.
    Reservation reserve(std::uint64_t bytes);

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t in_use() const;
    // Callers blocked in reserve().
    std::size_t waiting() const;

private:
    void give_back(std::uint64_t bytes);
    bool fits(std::uint64_t bytes) const;

    const std::uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t in_use_ = 0;
    std::deque<std::uint64_t> queue_;  // tickets of the waiting callers, oldest first
    std::uint64_t next_ticket_ = 0;
};

// The budget for image work on this machine: half of its physical memory,
// at least 256 MiB.
std::uint64_t machine_memory_budget();

}  // namespace orlinex::exec
