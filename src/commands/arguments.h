// What each command takes: one struct per command, and the one function that
// decodes a call into it. The command itself, the tests, the fuzz targets and
// the benchmark all decode through these, so a key's name, kind and refusal
// text are written once. A new argument is one member and one line of its
// command's decode function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "core/result.h"
#include "image/settings.h"

namespace orlinex::commands {

struct CompressArgs {
    static constexpr std::string_view kCommand = "compress_image";
    bridge::Bytes data;                 // the image file, as read; or:
    std::optional<std::string> handle;  // a file the user handed over, read by the host
    // Keys `quality`, `lossless`, `max_side`, `animation` and `keep_details`, settled (image/settings.h).
    image::CompressSettings settings;
    static Result<CompressArgs> decode(bridge::Call&& call);
};

struct FetchArgs {
    static constexpr std::string_view kCommand = "api_fetch";
    std::string method;
    std::string url;
    std::optional<std::string> body;
    std::optional<std::string> bearer;
    static Result<FetchArgs> decode(bridge::Call&& call);
};

struct UploadArgs {
    static constexpr std::string_view kCommand = "upload_image";
    bridge::Bytes bytes;                // the source file; or:
    std::optional<std::string> handle;  // a file the user handed over, read by the host
    std::string filename;
    std::string mime;
    std::string api_key;   // key `apiKey`
    std::string api_base;  // key `apiBase`
    static Result<UploadArgs> decode(bridge::Call&& call);
};

struct LoadSessionArgs {
    static constexpr std::string_view kCommand = "load_session";
    static Result<LoadSessionArgs> decode(bridge::Call&& call);
};

struct SaveSessionArgs {
    static constexpr std::string_view kCommand = "save_session";
    std::optional<std::string> token;  // required key; null forgets the session
    static Result<SaveSessionArgs> decode(bridge::Call&& call);
};

}  // namespace orlinex::commands
