/*
 * Runs the page's commands and writes their replies as JSON. The table built at the end pairs each
 * command with a lane and decodes the call before its handler runs. Compression and session
 * commands return their Reply and the handler sends it, while fetch and upload answer from a
 * callback when the transfer ends. The network runtime and the compression lane are captured by
 * reference and must outlive the table; the session store and file registry are held by shared
 * pointers.
 */
#include "commands/commands.h"

#include <charconv>

#include "bridge/json_scan.h"
#include "commands/decoded_command.h"
#include "host/file_registry.h"
#include "image/animation.h"
#include "image/compress.h"
#include "image/estimate.h"
#include "keyring/session_store.h"
#include "net/runtime.h"

namespace orlinex::commands {

using bridge::Call;
using bridge::Reply;
using bridge::Responder;

namespace {

// A call's source: its bytes, or the file its handle names, read now.
Result<bridge::Bytes> source_bytes(bridge::Bytes bytes, const std::optional<std::string>& handle,
                                   const host::FileRegistry* files) {
    // `files` matters only when there is a handle, so a call that carries its bytes works with a
    // null registry. A handle without a registry is refused with the text for an unknown handle.
    if (!handle) return bytes;
    if (files == nullptr) return fail(std::string(host::kUnknownHandle));
    return files->read(*handle);
}

}  // namespace

Reply compress_image(CompressArgs args, const host::FileRegistry* files, CompressionLane* lane) {
    // The source is read before any memory is reserved, because the estimate is made from these
    // bytes; they are therefore held while the call waits for its grant.
    auto data = source_bytes(std::move(args.data), args.handle, files);
    if (!data) return Reply::failure(data.error());
    // Works on a copy of the settings, since only spare_processors depends on the moment of the
    // run. Capturing by reference holds because the lambda is run before this function goes on.
    auto compress = [&](bool spare_processors) {
        image::CompressSettings settings = args.settings;
        settings.spare_processors = spare_processors;
        return image::compress_image(*data, settings);
    };
    // On a lane of 4 threads, the third call in flight is told it has processors to spare (3 < 4)
    // and the fourth is not (4 < 4 is false). The answer is fixed when the work starts. Without a
    // lane there is no count to go by, so the call runs at once with false.
    auto result =
        lane != nullptr
            ? lane->run_within_budget(
                  image::compression_estimate(*data, args.settings.lossless, args.settings.animation), compress)
            : compress(false);
    if (!result) return Reply::failure(result.error());
    // The WebP bytes travel raw; "bytes" holds their place so the member order stays.
    // The members after the sizes appear only where they say something: the
    // frames of an animated source, the fate of the shooting details when they
    // were asked for, and the quality a size target chose.
    std::string json = "{\"bytes\":null,\"width\":" + std::to_string(result->width) +
                       ",\"height\":" + std::to_string(result->height) +
                       ",\"original_size\":" + std::to_string(result->original_size) +
                       ",\"optimized_size\":" + std::to_string(result->optimized_size);
    if (args.settings.keep_details) {
        json += ",\"details\":\"" + std::string(image::details_word(result->details)) + "\"";
    }
    if (result->animated_source) {
        json += ",\"frames\":" + std::to_string(result->frames) + ",\"animated_source\":true";
    }
    // Both conditions are needed: a target must have been set, and the result must carry a
    // positive quality; otherwise the member is left out.
    if (args.settings.target_size != 0 && result->quality > 0) {
        char shown[32];
        // to_chars writes no terminating zero, so the string is built from the start of the buffer
        // and the end pointer it returns.
        json += ",\"quality\":" + std::string(shown, std::to_chars(shown, shown + sizeof shown, result->quality).ptr);
    }
    json += "}";
    std::vector<std::pair<std::string, bridge::Bytes>> binary;
    // The name must equal the member that holds null in the JSON above, or the bytes would not
    // match their place.
    binary.emplace_back("bytes", std::move(result->bytes));
    return Reply::success(std::move(json), std::move(binary));
}

void api_fetch(FetchArgs args, Responder respond, net::Runtime& runtime) {
    net::FetchRequest request{std::move(args.method), std::move(args.url), std::move(args.body),
                              std::move(args.bearer)};
    // The callback keeps its own copy of `respond`, since the transfer may end after this function
    // has returned.
    net::api_fetch(runtime, std::move(request), [respond](Result<net::FetchResponse> result) {
        if (!result) return respond(Reply::failure(result.error()));
        // The status is passed on unjudged: only an error result becomes a failure. The body goes
        // in as a quoted JSON string, even when it is JSON itself.
        std::string json = "{\"status\":" + std::to_string(result->status) + ",\"body\":";
        json::append_quoted(json, result->body);
        json += '}';
        respond(Reply::success(std::move(json)));
    });
}

void upload_image(UploadArgs args, Responder respond, net::Runtime& runtime, const host::FileRegistry* files) {
    // Reads the source on the calling thread; if that fails, the call is settled here and no
    // transfer starts.
    auto bytes = source_bytes(std::move(args.bytes), args.handle, files);
    if (!bytes) return respond(Reply::failure(bytes.error()));
    net::UploadRequest request{std::move(*bytes), std::move(args.filename), std::move(args.mime),
                               std::move(args.api_key), std::move(args.api_base)};
    net::upload_image(runtime, std::move(request), [respond](Result<std::string> result) {
        if (!result) return respond(Reply::failure(result.error()));
        // Unlike api_fetch, the result text is sent as the reply's JSON as it stands, without
        // quoting.
        respond(Reply::success(std::move(*result)));
    });
}

Reply load_session(LoadSessionArgs, keyring::SessionStore& store) {
    auto token = store.load();
    if (!token) return Reply::failure(token.error());
    // Two levels are told apart: a store that fails is a failure above, while a store with no
    // token is a success that gives null.
    if (!*token) return Reply::success("null");
    std::string json;
    json::append_quoted(json, **token);
    return Reply::success(std::move(json));
}

Reply save_session(SaveSessionArgs args, keyring::SessionStore& store) {
    // An empty token is passed on as it is, so forgetting a session and keeping one take the same
    // path and both answer null.
    auto saved = store.save(args.token);
    if (!saved) return Reply::failure(saved.error());
    return Reply::success("null");
}

bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions,
                                        std::shared_ptr<host::FileRegistry> files, CompressionLane& compression) {
    using bridge::Lane;
    bridge::CommandTable table;
    table.add(
        decoded_command<CompressArgs>(Lane::compression, [files, &compression](CompressArgs args, Responder respond) {
            respond(compress_image(std::move(args), files.get(), &compression));
        }));
    table.add(decoded_command<FetchArgs>(Lane::network, [&runtime](FetchArgs args, Responder respond) {
        api_fetch(std::move(args), std::move(respond), runtime);
    }));
    // The raw registry pointer is used only before upload_image returns; the transfer itself owns
    // the bytes it sends.
    table.add(decoded_command<UploadArgs>(Lane::network, [&runtime, files](UploadArgs args, Responder respond) {
        upload_image(std::move(args), std::move(respond), runtime, files.get());
    }));
    table.add(decoded_command<LoadSessionArgs>(Lane::keyring, [sessions](LoadSessionArgs args, Responder respond) {
        respond(load_session(args, *sessions));
    }));
    table.add(decoded_command<SaveSessionArgs>(Lane::keyring, [sessions](SaveSessionArgs args, Responder respond) {
        respond(save_session(std::move(args), *sessions));
    }));
    return table;
}

}  // namespace orlinex::commands

namespace orlinex::commands {

// A thread count of 0 becomes 1. The pool is built from the member `threads_`, not the parameter,
// so it gets the corrected count; this relies on `threads_` being declared before `pool_`.
CompressionLane::CompressionLane(unsigned threads, std::uint64_t budget_bytes)
    : threads_(threads == 0 ? 1 : threads), budget_(budget_bytes), pool_(threads_) {}

// Queues without reserving memory: the estimate needs the decoded call, so a task asks for its
// grant only once it runs on a pool thread.
void CompressionLane::post(std::function<void()> task) {
    pool_.post(std::move(task));
}

}  // namespace orlinex::commands
