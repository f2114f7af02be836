// One command call as it crosses between the page and the host.
//
// The page's invoke function sends one binary envelope per call: the command
// name, the arguments as a JSON object, and any arguments that the page passed
// as a Uint8Array carried as raw bytes beside the JSON. The reply comes back the
// same way: either a failure text, or a JSON result with its byte members
// carried raw. Byte arrays written as JSON arrays of numbers are accepted too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::bridge {

using Bytes = std::vector<std::uint8_t>;

struct Call {
    std::string command;
    std::string args_json;                // a JSON object
    std::map<std::string, Bytes> binary;  // arguments sent as raw bytes
};

// What settles the page's promise.
struct Reply {
    bool ok = false;
    // On success a JSON value written compactly; members listed in `binary`
    // appear in it as null and the page puts the bytes in their place, so the
    // member order stays as written. On failure the failure text.
    std::string text;
    std::vector<std::pair<std::string, Bytes>> binary;

    static Reply success(std::string json, std::vector<std::pair<std::string, Bytes>> binary = {}) {
        return Reply{true, std::move(json), std::move(binary)};
    }
    static Reply failure(std::string text) { return Reply{false, std::move(text), {}}; }
};

// The envelope's binary layout, shared with the invoke function's script.
// Integers are 32-bit little-endian.
//   call:  u32 len + command name, u32 len + args JSON, u32 count,
//          count × (u32 len + key, u32 len + bytes)
//   reply: u8 0 (success) + u32 len + JSON + u32 count + count × (key, bytes)
//          u8 1 (failure) + the failure text to the end
Result<Call> decode_call(std::string_view envelope);
std::string encode_call(const Call& call);  // used by tests and the benchmark
std::string encode_reply(const Reply& reply);
Result<Reply> decode_reply(std::string_view body);  // used by tests and the benchmark

// The script that defines the invoke function in the page, before any script
// of the page runs. It posts envelopes to `endpoint`. `platform_members` is a
// script expression giving an object whose members join invoke in the global
// (the window's drop hand-over, for one); empty for none.
std::string invoke_script(std::string_view endpoint, std::string_view platform_members = {});

// The global name under which the page finds the invoke function:
// window.orlinex.invoke(command, args).
inline constexpr std::string_view kGlobalName = "orlinex";

}  // namespace orlinex::bridge
