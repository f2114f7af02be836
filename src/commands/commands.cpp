#include "commands/commands.h"

#include "bridge/args.h"
#include "bridge/json_scan.h"
#include "image/compress.h"
#include "keyring/session_store.h"
#include "net/runtime.h"

namespace orlinex::commands {

using bridge::Args;
using bridge::Call;
using bridge::Reply;
using bridge::Responder;

bridge::Reply compress_image(Call call) {
    auto args = Args::parse(call);
    if (!args) return Reply::failure(args.error());
    auto data = args->bytes("data");
    if (!data) return Reply::failure(data.error());
    auto quality = args->optional_number("quality");
    if (!quality) return Reply::failure(quality.error());
    auto lossless = args->optional_bool("lossless");
    if (!lossless) return Reply::failure(lossless.error());

    auto result = image::compress_image(*data, image::CompressOptions{*quality, *lossless});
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

void upload_image(Call call, Responder respond, net::Runtime& runtime) {
    auto args = Args::parse(call);
    if (!args) return respond(Reply::failure(args.error()));
    auto bytes = args->bytes("bytes");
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

bridge::CommandTable make_command_table(net::Runtime& runtime, std::shared_ptr<keyring::SessionStore> sessions) {
    bridge::CommandTable table;
    table.add({"compress_image", bridge::Lane::compression,
               [](Call call, Responder respond) { respond(compress_image(std::move(call))); }});
    table.add({"api_fetch", bridge::Lane::network,
               [&runtime](Call call, Responder respond) { api_fetch(std::move(call), std::move(respond), runtime); }});
    table.add({"upload_image", bridge::Lane::network, [&runtime](Call call, Responder respond) {
                   upload_image(std::move(call), std::move(respond), runtime);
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
