// A fixed number of threads that run posted tasks. With one thread the tasks
// run one after another in the order posted; with more, in no promised order.
// Every lane of the bridge and the network runtime's workers are one of these.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/executor.h"

namespace orlinex {

class WorkerPool final : public Executor {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task. After stop() the task is dropped unrun.
    void post(std::function<void()> task) override;
    // Lets the tasks in hand finish, drops the queued ones and joins the
    // threads. Idempotent.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orlinex
