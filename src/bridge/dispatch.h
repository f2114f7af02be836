// The command table and the dispatch of one call.
//
// A command is a name, the lane it runs on and a function that decodes its
// arguments, does its work and settles the call through its responder. The
// dispatcher looks the name up and hands the call to the command's lane; it
// never runs command code on the caller's (the UI) thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.h"
#include "core/executor.h"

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

// Where a command runs. Which executor and how many workers each lane has is
// decided by the application (app/app.cpp).
enum class Lane {
    compression,  // image work: as many calls at once as the processors and the memory budget allow
    network,      // the cloud calls' decoding and hand-over to the network runtime
    keyring,      // the desktop's secret store, which may block on D-Bus
    desktop,      // the desktop's services: the clipboard, saving a file, showing a folder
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
    // Every lane a command of the table names must have an executor; they
    // outlive the dispatcher.
    Dispatcher(CommandTable table, std::map<Lane, Executor*> lanes);
    // Takes one call on the UI thread and returns at once. A name not in the
    // table is refused through the responder.
    void dispatch(Call call, Responder respond);

private:
    CommandTable table_;
    std::map<Lane, Executor*> lanes_;
};

}  // namespace orlinex::bridge
