/*
 * Runs posted tasks on a fixed set of threads that sleep on one condition variable and share one
 * queue. Stopping sets a flag under the mutex, which turns away later posts and ends each thread's
 * loop after its current task.
 */
#include "core/worker_pool.h"

namespace orlinex {

WorkerPool::WorkerPool(unsigned threads) {
    // With no threads, posted tasks would wait in the queue and never run.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back(std::move(task));
            // A moved-from std::function may still test true, so it is cleared for the check
            // below.
            task = nullptr;
        }
    }
    // A refused task is destroyed here, outside the lock, since destroying it
    // may run arbitrary code of its captures.
    if (task) {
        task = nullptr;
        return;
    }
    wake_.notify_one();
}

void WorkerPool::stop() {
    // Declared outside the locked block so that the dropped tasks are destroyed on return, after
    // the join and without the lock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace orlinex
