// Work over a range of items split among a few threads started for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "core/processors.h"

namespace orlinex {

// How many threads a call should split its work among: the processors this
// process may use, at most `cap`; 1 when the call has no processors to spare.
inline std::size_t parts_to_use(bool spare_processors, std::size_t cap = 4) {
    if (!spare_processors) return 1;
    return std::clamp<std::size_t>(usable_processors(), 1, cap);
}

// Runs `part(from, to)` over [0, total) in up to `max_parts` consecutive
// pieces of at least `min_share` items each (a range too small to split runs
// whole), the first on the calling thread and the others on threads started
// for it, and returns once all are done. A thread that cannot be started
// leaves its piece to the calling thread. `part` must be safe to run on
// disjoint pieces at once. An exception a piece throws reaches the caller
// once every piece has ended (the first one, if several throw).
template <typename Part>
void run_in_parts(std::size_t total, std::size_t max_parts, std::size_t min_share, Part&& part) {
    const std::size_t parts = std::clamp<std::size_t>(std::min(max_parts, total / std::max<std::size_t>(min_share, 1)),
                                                      1, std::max<std::size_t>(max_parts, 1));
    const std::size_t share = total / parts;
    std::vector<std::exception_ptr> failures(parts);
    auto run = [&part, &failures](std::size_t index, std::size_t from, std::size_t to) {
        try {
            part(from, to);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t p = 1; p < parts; ++p) {
        const std::size_t from = p * share, to = p + 1 == parts ? total : (p + 1) * share;
        try {
            helpers.emplace_back(run, p, from, to);
        } catch (const std::system_error&) {
            run(p, from, to);
        }
    }
    run(0, 0, parts == 1 ? total : share);
    for (auto& helper : helpers) helper.join();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace orlinex
