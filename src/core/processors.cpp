#include "core/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace orlinex {

unsigned usable_processors() {
    // The kernel refuses a mask smaller than its own (EINVAL), so a machine
    // with more processors than the default set holds is asked again with a
    // larger one.
    for (int slots = CPU_SETSIZE; slots <= (1 << 16); slots *= 2) {
        cpu_set_t* set = CPU_ALLOC(slots);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(slots);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (count > 0) return static_cast<unsigned>(count);
        if (got == 0 || error != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orlinex
