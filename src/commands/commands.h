// The application's command table: each command decodes its named arguments,
// runs the unit that does the work and writes the result as the page expects it.
#pragma once

#include <memory>

#include "bridge/call.h"
#include "bridge/dispatch.h"

namespace orlinex::net {
class Runtime;
}
namespace orlinex::keyring {
class SessionStore;
}

namespace orlinex::commands {

// compress_image, run to completion on the calling thread.
bridge::Reply compress_image(bridge::Call call);

// api_fetch and upload_image: decode on the calling thread (a runtime worker),
// then settle `respond` when the transfer ends.
void api_fetch(bridge::Call call, bridge::Responder respond, net::Runtime& runtime);
void upload_image(bridge::Call call, bridge::Responder respond, net::Runtime& runtime);

// load_session: the stored session token, or null. save_session: `token`, a
// string to keep or null to forget. Both block on the desktop's secret store.
bridge::Reply load_session(bridge::Call call, keyring::SessionStore& store);
bridge::Reply save_session(bridge::Call call, keyring::SessionStore& store);

// Every command, by name, on its lane.
// The table shares the session store with every call in flight, so a call
// still blocked on the store at exit keeps it alive.
bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions);

}  // namespace orlinex::commands

namespace orlinex::commands {

// Lets the dispatcher post network calls onto the runtime's workers.
class RuntimeExecutor final : public bridge::Executor {
public:
    explicit RuntimeExecutor(net::Runtime& runtime) : runtime_(runtime) {}
    void post(std::function<void()> task) override;

private:
    net::Runtime& runtime_;
};

}  // namespace orlinex::commands
