// decoded_command<ArgsT>(lane, run): a command table entry whose call is
// decoded as `ArgsT` on its lane, then run by `run(args, respond)`; a refusal
// settles the call at once.
#pragma once

#include <string>
#include <utility>

#include "bridge/dispatch.h"

namespace orlinex::commands {

template <typename ArgsT, typename Run>
bridge::Command decoded_command(bridge::Lane lane, Run run) {
    return {std::string(ArgsT::kCommand), lane, [run = std::move(run)](bridge::Call call, bridge::Responder respond) {
                auto args = ArgsT::decode(std::move(call));
                if (!args) return respond(bridge::Reply::failure(args.error()));
                run(std::move(args).value(), std::move(respond));
            }};
}

// The same, on the desktop lane, where the commands that reach the desktop run.
template <typename ArgsT, typename Run>
bridge::Command desktop_command(Run run) {
    return decoded_command<ArgsT>(bridge::Lane::desktop, std::move(run));
}

}  // namespace orlinex::commands
