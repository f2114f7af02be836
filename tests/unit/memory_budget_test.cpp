#include "exec/memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using orlinex::exec::MemoryBudget;

namespace {

// A caller that asks for its reservation on a thread of its own and records
// the moment it was granted (as a sequence number).
class Caller {
public:
    Caller(MemoryBudget& budget, std::uint64_t bytes, std::vector<int>& order, std::mutex& mutex, int id)
        : thread_([&budget, bytes, &order, &mutex, id, this] {
              auto r = budget.reserve(bytes);
              {
                  std::lock_guard lock(mutex);
                  order.push_back(id);
                  held_ = std::move(r);
              }
          }) {}
    ~Caller() { join(); }
    void release() {
        join();
        held_ = MemoryBudget::Reservation();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    MemoryBudget::Reservation held_;
    std::thread thread_;
};

// Waits (with a deadline) until `count` callers are blocked in reserve().
void wait_for_waiting(const MemoryBudget& budget, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (budget.waiting() != count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waiting for " << count << " callers";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<int> snapshot(std::mutex& mutex, const std::vector<int>& order) {
    std::lock_guard lock(mutex);
    return order;
}

TEST(MemoryBudget, ReservationsThatFitAreGrantedAtOnce) {
    MemoryBudget budget(100);
    auto a = budget.reserve(40);
    auto b = budget.reserve(60);
    EXPECT_EQ(budget.in_use(), 100u);
    b = MemoryBudget::Reservation();
    EXPECT_EQ(budget.in_use(), 40u);
    auto moved = std::move(a);
    EXPECT_EQ(budget.in_use(), 40u);
    moved = MemoryBudget::Reservation();
    EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, OneThatCanNeverFitRunsAloneAndHoldsUpThoseBehindIt) {
    MemoryBudget budget(100);
    std::mutex mutex;
    std::vector<int> order;
    auto first = budget.reserve(30);
    std::optional<Caller> huge;
    huge.emplace(budget, 500, order, mutex, 1);  // larger than the whole budget
    wait_for_waiting(budget, 1);
    Caller small(budget, 10, order, mutex, 2);  // would fit now, but comes later
    wait_for_waiting(budget, 2);
    EXPECT_TRUE(snapshot(mutex, order).empty());

    first = MemoryBudget::Reservation();
    huge->join();
    EXPECT_EQ(snapshot(mutex, order), std::vector<int>{1});
    EXPECT_EQ(budget.in_use(), 500u);
    wait_for_waiting(budget, 1);  // the small one waits while the huge one runs

    huge->release();
    small.join();
    EXPECT_EQ(snapshot(mutex, order), (std::vector<int>{1, 2}));
}

TEST(MemoryBudget, WaitingCallersAreServedInOrder) {
    MemoryBudget budget(100);
    std::mutex mutex;
    std::vector<int> order;
    auto first = budget.reserve(90);
    Caller b(budget, 50, order, mutex, 1);
    wait_for_waiting(budget, 1);
    Caller c(budget, 5, order, mutex, 2);  // fits beside the 90, but b asked first
    wait_for_waiting(budget, 2);
    Caller d(budget, 60, order, mutex, 3);
    wait_for_waiting(budget, 3);
    EXPECT_TRUE(snapshot(mutex, order).empty());

    // Freeing the 90 grants b and then c at once; which of the two threads
    // notes itself first is up to the scheduler.
    first = MemoryBudget::Reservation();
    b.join();
    c.join();
    auto granted = snapshot(mutex, order);
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(granted, (std::vector<int>{1, 2}));
    wait_for_waiting(budget, 1);  // d needs 60 beside 55
    EXPECT_EQ(budget.in_use(), 55u);

    b.release();
    d.join();
    granted = snapshot(mutex, order);
    ASSERT_EQ(granted.size(), 3u);
    EXPECT_EQ(granted.back(), 3);
    EXPECT_EQ(budget.in_use(), 65u);
}

TEST(MemoryBudget, MachineFigures) {
    EXPECT_GE(orlinex::exec::machine_memory_budget(), 256ull << 20);
}

}  // namespace
