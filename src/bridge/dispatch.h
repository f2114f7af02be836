// The command table and the dispatch of one call.
//
// A command is a name, the lane it runs on and a function that decodes its
// arguments, does its work and settles the call through its responder. The
// dispatcher looks the name up and hands the call to the command's lane; it
// never runs command code on the caller's (the UI) thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.h"

namespace orlinex::bridge {

// Settles the page's promise. Callable from any thread; the first call wins
// and later ones are ignored. A responder dropped without being called settles
// the call with a failure text, so no promise is left pending.
class Responder {
public:
    using Sink = std::function<void(Reply)>;
    explicit Responder(Sink sink);
    void operator()(Reply reply) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs work somewhere else: a thread, a pool, or (in tests) inline.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

enum class Lane {
    compression,  // one dedicated thread: one call at a time, in the order received
    network,      // the network runtime's worker pool: any number at once
};

struct Command {
    std::string name;
    Lane lane;
    std::function<void(Call, Responder)> run;
};

class CommandTable {
public:
    void add(Command command);
    const Command* find(std::string_view name) const;

private:
    std::vector<Command> commands_;
};

class Dispatcher {
public:
    Dispatcher(CommandTable table, Executor& compression, Executor& network);
    // Takes one call on the UI thread and returns at once. A name not in the
    // table is refused through the responder.
    void dispatch(Call call, Responder respond);

private:
    CommandTable table_;
    Executor& compression_;
    Executor& network_;
};

// A single worker thread that runs posted tasks one after another, in order.
// Its destructor lets the task in hand finish and drops the rest.
class SerialThread final : public Executor {
public:
    SerialThread();
    ~SerialThread() override;
    void post(std::function<void()> task) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orlinex::bridge
