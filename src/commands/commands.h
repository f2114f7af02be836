// The application's commands: each takes its decoded arguments
// (commands/arguments.h), runs the unit that does the work and writes the
// result as the page expects it.
#pragma once

#include <memory>

#include "bridge/call.h"
#include "bridge/dispatch.h"
#include "commands/arguments.h"

namespace orlinex::net {
class Runtime;
}
namespace orlinex::keyring {
class SessionStore;
}

namespace orlinex::commands {

// compress_image, run to completion on the calling thread.
bridge::Reply compress_image(CompressArgs args);

// api_fetch and upload_image hand the transfer to the runtime and settle
// `respond` when it ends.
void api_fetch(FetchArgs args, bridge::Responder respond, net::Runtime& runtime);
void upload_image(UploadArgs args, bridge::Responder respond, net::Runtime& runtime);

// load_session: the stored session token, or null. save_session: keeps the
// token, or forgets the session for null. Both block on the desktop's secret
// store.
bridge::Reply load_session(LoadSessionArgs args, keyring::SessionStore& store);
bridge::Reply save_session(SaveSessionArgs args, keyring::SessionStore& store);

// Every command, by name, on its lane, each decoding its call through its
// argument struct first. The table shares the session store with every call
// in flight, so a call still blocked on the store at exit keeps it alive.
bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions);

}  // namespace orlinex::commands
