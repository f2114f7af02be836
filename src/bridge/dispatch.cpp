/*
 * Routes a call by its name to the executor of its lane, and settles it through a state shared by
 * all copies of its responder, either by an explicit reply or when the last copy goes.
 */
#include "bridge/dispatch.h"

#include <atomic>

#include "bridge/refusals.h"

namespace orlinex::bridge {

struct Responder::State {
    Sink sink;
    std::atomic<bool> settled{false};
    ~State() {
        // Runs on whichever thread drops the last copy.
        if (!settled.exchange(true)) sink(Reply::failure(refusal::no_answer()));
    }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void Responder::operator()(Reply reply) const {
    // The exchange lets just one of several racing threads see false, so the sink runs once
    // without a lock.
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

Dispatcher::Dispatcher(CommandTable table, std::map<Lane, Executor*> lanes)
    : table_(std::move(table)), lanes_(std::move(lanes)) {}

void Dispatcher::dispatch(Call call, Responder respond) {
    const Command* command = table_.find(call.command);
    if (command == nullptr) {
        respond(Reply::failure(refusal::unknown_command(call.command)));
        return;
    }
    auto lane = lanes_.find(command->lane);
    if (lane == lanes_.end() || lane->second == nullptr) return;  // the dropped responder answers
    // The job owns the function, the call and a responder, so it needs nothing from this frame
    // after the return.
    lane->second->post(
        [run = command->run, call = std::move(call), respond]() mutable { run(std::move(call), respond); });
}

}  // namespace orlinex::bridge
