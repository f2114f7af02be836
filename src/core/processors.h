// How many processors this process may run on.
#pragma once

namespace orlinex {

// The processors in this process's CPU affinity (what `taskset` or a
// container's cpuset leaves it), at least 1. Where the affinity cannot be
// read, the processors the system reports.
unsigned usable_processors();

}  // namespace orlinex
