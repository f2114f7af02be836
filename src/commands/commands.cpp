#include "commands/commands.h"

#include "bridge/args.h"
#include "bridge/json_scan.h"
#include "host/file_registry.h"
#include "image/compress.h"
#include "image/estimate.h"
#include "keyring/session_store.h"
#include "net/runtime.h"

namespace orlinex::commands {

using bridge::Args;
using bridge::Call;
using bridge::Reply;
using bridge::Responder;

namespace {

// A call's source: the bytes it carries under `bytes_key`, or the file its
// `handle` names, read now. The handle is looked at first.
Result<bridge::Bytes> source_bytes(Args& args, std::string_view bytes_key, const host::FileRegistry* files) {
    auto handle = args.optional_string("handle");
    if (!handle) return std::move(handle).take_error();
    if (!*handle) return args.bytes(bytes_key);
    if (files == nullptr) return fail(std::string(host::kUnknownHandle));
    return files->read(**handle);
}

}  // namespace

bridge::Reply compress_image(Call call, const host::FileRegistry* files, CompressionLane* lane) {
    auto args = Args::parse(call);
    if (!args) return Reply::failure(args.error());
    auto data = source_bytes(*args, "data", files);
    if (!data) return Reply::failure(data.error());
    auto quality = args->optional_number("quality");
    if (!quality) return Reply::failure(quality.error());
    auto lossless = args->optional_bool("lossless");
    if (!lossless) return Reply::failure(lossless.error());

    auto compress = [&](bool threads_to_spare) {
        image::CompressOptions options{*quality, *lossless};
        options.encoder_thread = threads_to_spare;
        return image::compress_image(*data, options);
    };
    auto result = lane != nullptr
                      ? lane->run_within_budget(image::compression_estimate(*data, lossless->value_or(false)), compress)
                      : compress(false);
    if (!result) return Reply::failure(result.error());
    // The WebP bytes travel raw; "bytes" holds their place so the member order stays.
    std::string json = "{\"bytes\":null,\"width\":" + std::to_string(result->width) +
                       ",\"height\":" + std::to_string(result->height) +
                       ",\"original_size\":" + std::to_string(result->original_size) +
                       ",\"optimized_size\":" + std::to_string(result->optimized_size) + "}";
    std::vector<std::pair<std::string, bridge::Bytes>> binary;
    binary.emplace_back("bytes", std::move(result->bytes));
    return Reply::success(std::move(json), std::move(binary));
}

void api_fetch(Call call, Responder respond, net::Runtime& runtime) {
    auto args = Args::parse(call);
    if (!args) return respond(Reply::failure(args.error()));
    auto method = args->string("method");
    if (!method) return respond(Reply::failure(method.error()));
    auto url = args->string("url");
    if (!url) return respond(Reply::failure(url.error()));
    auto body = args->optional_string("body");
    if (!body) return respond(Reply::failure(body.error()));
    auto bearer = args->optional_string("bearer");
    if (!bearer) return respond(Reply::failure(bearer.error()));

    net::FetchRequest request{std::move(*method), std::move(*url), std::move(*body), std::move(*bearer)};
    net::api_fetch(runtime, std::move(request), [respond](Result<net::FetchResponse> result) {
        if (!result) return respond(Reply::failure(result.error()));
        std::string json = "{\"status\":" + std::to_string(result->status) + ",\"body\":";
        json::append_quoted(json, result->body);
        json += '}';
        respond(Reply::success(std::move(json)));
    });
}

void upload_image(Call call, Responder respond, net::Runtime& runtime, const host::FileRegistry* files) {
    auto args = Args::parse(call);
    if (!args) return respond(Reply::failure(args.error()));
    auto bytes = source_bytes(*args, "bytes", files);
    if (!bytes) return respond(Reply::failure(bytes.error()));
    auto filename = args->string("filename");
    if (!filename) return respond(Reply::failure(filename.error()));
    auto mime = args->string("mime");
    if (!mime) return respond(Reply::failure(mime.error()));
    auto api_key = args->string("apiKey");
    if (!api_key) return respond(Reply::failure(api_key.error()));
    auto api_base = args->string("apiBase");
    if (!api_base) return respond(Reply::failure(api_base.error()));

    net::UploadRequest request{std::move(*bytes), std::move(*filename), std::move(*mime), std::move(*api_key),
                               std::move(*api_base)};
    net::upload_image(runtime, std::move(request), [respond](Result<std::string> result) {
        if (!result) return respond(Reply::failure(result.error()));
        respond(Reply::success(std::move(*result)));
    });
}

bridge::Reply load_session(Call call, keyring::SessionStore& store) {
    auto args = Args::parse(call);
    if (!args) return Reply::failure(args.error());
    auto token = store.load();
    if (!token) return Reply::failure(token.error());
    if (!*token) return Reply::success("null");
    std::string json;
    json::append_quoted(json, **token);
    return Reply::success(std::move(json));
}

bridge::Reply save_session(Call call, keyring::SessionStore& store) {
    auto args = Args::parse(call);
    if (!args) return Reply::failure(args.error());
    auto token = args->nullable_string("token");
    if (!token) return Reply::failure(token.error());
    auto saved = store.save(*token);
    if (!saved) return Reply::failure(saved.error());
    return Reply::success("null");
}

bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions,
                                        std::shared_ptr<host::FileRegistry> files, CompressionLane& compression) {
    bridge::CommandTable table;
    table.add({"compress_image", bridge::Lane::compression, [files, &compression](Call call, Responder respond) {
                   respond(compress_image(std::move(call), files.get(), &compression));
               }});
    table.add({"api_fetch", bridge::Lane::network,
               [&runtime](Call call, Responder respond) { api_fetch(std::move(call), std::move(respond), runtime); }});
    table.add({"upload_image", bridge::Lane::network, [&runtime, files](Call call, Responder respond) {
                   upload_image(std::move(call), std::move(respond), runtime, files.get());
               }});
    // The secret store blocks on D-Bus: its commands run on the workers too.
    table.add({"load_session", bridge::Lane::network,
               [sessions](Call call, Responder respond) { respond(load_session(std::move(call), *sessions)); }});
    table.add({"save_session", bridge::Lane::network,
               [sessions](Call call, Responder respond) { respond(save_session(std::move(call), *sessions)); }});
    return table;
}

}  // namespace orlinex::commands

namespace orlinex::commands {

void RuntimeExecutor::post(std::function<void()> task) {
    runtime_.post(std::move(task));
}

}  // namespace orlinex::commands

namespace orlinex::commands {

CompressionLane::CompressionLane(unsigned threads, std::uint64_t budget_bytes)
    : threads_(threads == 0 ? 1 : threads), budget_(budget_bytes), pool_(threads_) {}

void CompressionLane::post(std::function<void()> task) {
    pool_.post(std::move(task));
}

}  // namespace orlinex::commands
