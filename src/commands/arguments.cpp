/*
 * Decodes bridge calls into the argument structs the commands run on. Each decode lets
 * bridge::Args take over the call, then pulls the keys through ORLINEX_TAKE, which either moves
 * the value into its member or returns the refusal from the decode itself, so a half-filled struct
 * never reaches a command. Nothing is shared between calls.
 */
#include "commands/arguments.h"

#include "bridge/args.h"

namespace orlinex::commands {

// Each decoder takes the keys in the order written here and stops at the
// first refusal, so a call with several faults is refused for the first.
#define ORLINEX_TAKE(target, expr)                        \
    do {                                                  \
        auto taken = (expr);                              \
        if (!taken) return std::move(taken).take_error(); \
        target = std::move(taken).value();                \
    } while (false)

Result<CompressArgs> CompressArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    CompressArgs out;
    // A handle stands in for the bytes; without one the bytes are required.
    ORLINEX_TAKE(out.handle, args->optional_string("handle"));
    // With a handle, "data" is not asked for, so `out.data` stays empty and bytes sent alongside
    // are ignored.
    if (!out.handle) ORLINEX_TAKE(out.data, args->bytes("data"));
    // Collects the values as the call gave them; they become settings in one step at the end, once
    // every key has been accepted.
    image::CompressSettings::Given given;
    ORLINEX_TAKE(given.quality, args->optional_number("quality"));
    ORLINEX_TAKE(given.lossless, args->optional_bool("lossless"));
    ORLINEX_TAKE(given.keep_details, args->optional_bool("keep_details"));
    ORLINEX_TAKE(given.max_side, args->optional_pixel_count("max_side"));
    ORLINEX_TAKE(given.target_size, args->optional_byte_count("target_size"));
    ORLINEX_TAKE(given.animation, args->optional_bool("animation"));
    out.settings = image::CompressSettings::from(given);
    return out;
}

Result<FetchArgs> FetchArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    FetchArgs out;
    ORLINEX_TAKE(out.method, args->string("method"));
    ORLINEX_TAKE(out.url, args->string("url"));
    // Unlike method and url, body and bearer may be left out; the empty optionals travel on to the
    // request as they are.
    ORLINEX_TAKE(out.body, args->optional_string("body"));
    ORLINEX_TAKE(out.bearer, args->optional_string("bearer"));
    return out;
}

Result<UploadArgs> UploadArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    UploadArgs out;
    ORLINEX_TAKE(out.handle, args->optional_string("handle"));
    // The handle is read first because its presence decides whether "bytes" is required.
    if (!out.handle) ORLINEX_TAKE(out.bytes, args->bytes("bytes"));
    ORLINEX_TAKE(out.filename, args->string("filename"));
    ORLINEX_TAKE(out.mime, args->string("mime"));
    ORLINEX_TAKE(out.api_key, args->string("apiKey"));
    ORLINEX_TAKE(out.api_base, args->string("apiBase"));
    return out;
}

Result<LoadSessionArgs> LoadSessionArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    // No key is read, but a call that bridge::Args refuses is still refused before the store is
    // touched.
    if (!args) return std::move(args).take_error();
    return LoadSessionArgs{};
}

Result<SaveSessionArgs> SaveSessionArgs::decode(bridge::Call&& call) {
    auto args = bridge::Args::from(std::move(call));
    if (!args) return std::move(args).take_error();
    SaveSessionArgs out;
    // A null token is an accepted value that leaves `out.token` empty, not a refusal; save_session
    // passes that emptiness on to the store.
    ORLINEX_TAKE(out.token, args->nullable_string("token"));
    return out;
}

#undef ORLINEX_TAKE

}  // namespace orlinex::commands
