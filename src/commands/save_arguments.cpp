/*
 * Turns a bridge call into the typed arguments of one save command. Each decode moves the call
 * into bridge::Args, which must succeed even for a command that reads no members, then takes its
 * members in turn and returns the first error it meets. Neither the mode word nor the token is
 * judged here: ResultSaving does that and answers with its own failure text.
 */
#include "commands/save_arguments.h"

#include "bridge/args.h"

namespace orlinex::commands {

Result<SaveToChoiceArgs> SaveToChoiceArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    return SaveToChoiceArgs{};
}

Result<SetSaveToArgs> SetSaveToArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    auto mode = args->string("mode");
    if (!mode) return std::move(mode).take_error();
    return SetSaveToArgs{std::move(mode).value()};
}

Result<ChooseSaveFolderArgs> ChooseSaveFolderArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    return ChooseSaveFolderArgs{};
}

Result<SaveResultArgs> SaveResultArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    SaveResultArgs out;
    // `!handle` means the member could not be decoded, not that it was left out: an absent handle
    // leaves the optional empty, and save() then works from `name`.
    auto handle = args->optional_string("handle");
    if (!handle) return std::move(handle).take_error();
    out.handle = std::move(handle).value();
    auto name = args->string("name");
    if (!name) return std::move(name).take_error();
    out.name = std::move(name).value();
    auto data = args->bytes("data");
    if (!data) return std::move(data).take_error();
    out.data = std::move(data).value();
    return out;
}

Result<ShowSavedArgs> ShowSavedArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    auto token = args->string("token");
    if (!token) return std::move(token).take_error();
    return ShowSavedArgs{std::move(token).value()};
}

}  // namespace orlinex::commands
