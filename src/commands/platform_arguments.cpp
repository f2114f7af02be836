/*
 * Decodes the arguments of the desktop's commands: each decode lets bridge::Args take over the
 * call, reads the keys its struct needs, and hands back the first refusal.
 */
#include "commands/platform_arguments.h"

#include "bridge/args.h"

namespace orlinex::commands {

Result<CopyTextArgs> CopyTextArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    auto text = args->string("text");
    if (!text) return std::move(text).take_error();
    // The struct is made only after the text was accepted, and the text is moved into it.
    return CopyTextArgs{std::move(text).value()};
}

Result<SaveDownloadArgs> SaveDownloadArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    // The keys in this order: a call with both wrong is refused for the name.
    auto name = args->string("name");
    if (!name) return std::move(name).take_error();
    auto data = args->bytes("data");
    if (!data) return std::move(data).take_error();
    // The values follow the order of the struct's members, name then data; the file's bytes are
    // moved, not copied.
    return SaveDownloadArgs{std::move(name).value(), std::move(data).value()};
}

Result<OpenDownloadsArgs> OpenDownloadsArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    // There is nothing to carry over, but a call refused by bridge::Args never gets this far.
    return OpenDownloadsArgs{};
}

}  // namespace orlinex::commands
