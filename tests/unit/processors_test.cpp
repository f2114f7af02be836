#include "core/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "core/parallel_parts.h"

namespace {

// The count follows the affinity of the thread that asks, which a new thread
// inherits: a thread narrowed to one processor counts one, whatever the
// machine has, and a call there splits its work no further.
TEST(Processors, CountFollowsTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned allowed = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_EQ(orlinex::usable_processors(), allowed);
    EXPECT_LE(allowed, std::max(1u, std::thread::hardware_concurrency()));

    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    unsigned narrowed = 0;
    std::size_t parts = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return;
        narrowed = orlinex::usable_processors();
        parts = orlinex::parts_to_use(true);
    }).join();
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(parts, 1u);
    EXPECT_EQ(orlinex::parts_to_use(false), 1u);
    EXPECT_EQ(orlinex::parts_to_use(true, 64), std::min(allowed, 64u));
}

}  // namespace
