// Somewhere to run work: a pool of threads, or (in tests) the caller itself.
#pragma once

#include <functional>

namespace orlinex {

class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace orlinex
