#include "bridge/dispatch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "bridge/args.h"

namespace orlinex::bridge {

struct Responder::State {
    Sink sink;
    std::atomic<bool> settled{false};
    ~State() {
        if (!settled.exchange(true)) sink(Reply::failure("the command ended without an answer"));
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void Responder::operator()(Reply reply) const {
    if (!state_->settled.exchange(true)) state_->sink(std::move(reply));
}

void CommandTable::add(Command command) {
    commands_.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
    for (const auto& c : commands_) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

Dispatcher::Dispatcher(CommandTable table, Executor& compression, Executor& network)
    : table_(std::move(table)), compression_(compression), network_(network) {}

void Dispatcher::dispatch(Call call, Responder respond) {
    const Command* command = table_.find(call.command);
    if (command == nullptr) {
        respond(Reply::failure(unknown_command_text(call.command)));
        return;
    }
    Executor& lane = command->lane == Lane::compression ? compression_ : network_;
    lane.post([run = command->run, call = std::move(call), respond]() mutable { run(std::move(call), respond); });
}

struct SerialThread::Impl {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread;

    void loop() {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) return;
                task = std::move(queue.front());
                queue.pop_front();
            }
            task();
        }
    }
};

SerialThread::SerialThread() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

SerialThread::~SerialThread() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        dropped.swap(impl_->queue);
    }
    impl_->wake.notify_all();
    impl_->thread.join();
}

void SerialThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(task));
    }
    impl_->wake.notify_one();
}

}  // namespace orlinex::bridge
