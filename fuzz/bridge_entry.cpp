// Entry points of the bridge: the call envelope and argument decoding.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/call.h"
#include "bridge/json_scan.h"
#include "bridge/refusals.h"
#include "checks.h"
#include "commands/arguments.h"
#include "commands/commands.h"
#include "entry_points.h"
#include "host/file_registry.h"
#include "image/decode.h"

namespace orlinex::fuzz {
namespace {

using bridge::Call;

// A refusal of an argument names the command and, for one argument, its key:
//   invalid args for command `NAME`: REASON
//   invalid args `KEY` for command `NAME`: REASON
// and stays one line of well-formed text whenever the call's text was.
Status check_refusal(const Call& call, const std::string& text) {
    const std::string whole = "invalid args for command `" + call.command + "`: ";
    const bool names_whole = text.starts_with(whole);
    const bool names_key =
        text.starts_with("invalid args `") && text.find("` for command `" + call.command + "`: ") != std::string::npos;
    if (!names_whole && !names_key) return broken("a refusal does not name the command", printable(text));
    if (is_utf8(call.command) && is_utf8(call.args_json) && !is_utf8(text)) {
        return broken("a refusal is not well-formed UTF-8", printable(text));
    }
    if (call.command.find_first_of("\r\n") == std::string::npos && text.find_first_of("\r\n") != std::string::npos) {
        return broken("a refusal spans several lines", printable(text));
    }
    return ok_status();
}

// Decodes `call` through the command's own argument struct: the refusal, or
// nothing when the arguments decode.
template <typename ArgsT>
std::optional<std::string> refusal_of(const Call& call, ArgsT* out = nullptr) {
    auto args = ArgsT::decode(Call(call));
    if (!args) return args.error();
    if (out != nullptr) *out = std::move(args).value();
    return std::nullopt;
}

// compress_image is also run, whenever it would stop before any image work:
// the data has no image signature, or a handle names no file, and so it fails
// at once.
Status check_compress_command(const Call& call) {
    commands::CompressArgs args;
    if (auto refusal = refusal_of(call, &args)) return check_refusal(call, *refusal);
    // A handle names a file the user handed over; there are none here.
    const bool by_handle = args.handle.has_value();
    if (!by_handle && image::detect_format(args.data))
        return ok_status();  // a real image: the image entry points cover it
    const bridge::Reply reply = commands::compress_image(std::move(args));
    const std::string expected =
        by_handle ? std::string(host::kUnknownHandle) : "decode failed: The image format could not be determined";
    if (reply.ok || reply.text != expected) {
        return broken("compress_image does not fail as expected on data that is no image",
                      printable(reply.ok ? "(success)" : reply.text) + " instead of " + printable(expected));
    }
    return ok_status();
}

Status check_call(const Call& call) {
    using namespace commands;
    std::optional<std::string> refusal;
    if (call.command == CompressArgs::kCommand) return check_compress_command(call);
    if (call.command == FetchArgs::kCommand) refusal = refusal_of<FetchArgs>(call);
    if (call.command == UploadArgs::kCommand) refusal = refusal_of<UploadArgs>(call);
    if (call.command == LoadSessionArgs::kCommand) refusal = refusal_of<LoadSessionArgs>(call);
    if (call.command == SaveSessionArgs::kCommand) refusal = refusal_of<SaveSessionArgs>(call);
    return refusal ? check_refusal(call, *refusal) : ok_status();
}

// An escaped surrogate, which this reader turns into U+FFFD but a strict
// reader refuses. Only used to leave such texts out of the comparison.
bool mentions_surrogate_escape(std::string_view text) {
    for (std::size_t i = text.find("\\u"); i != std::string_view::npos; i = text.find("\\u", i + 1)) {
        if (i + 3 < text.size() && (text[i + 2] == 'd' || text[i + 2] == 'D') &&
            std::string_view("89abcdefABCDEF").find(text[i + 3]) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

int nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    for (char c : text) {
        if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        if (c == ']' || c == '}') --depth;
    }
    return deepest;
}

// The argument reader against an independent JSON parser: on well-formed
// UTF-8 without escaped surrogates and within the nesting limit they must
// agree on what is JSON at all. The reference stops at a zero byte, so texts
// holding one are left out too.
Status check_against_reference(std::string_view text) {
    if (!is_utf8(text) || mentions_surrogate_escape(text) || nesting(text) > 200 ||
        text.find('\0') != std::string_view::npos) {
        return ok_status();
    }
    const bool ours = json::validate(text).ok();
    bool reference = true;
    try {
        const auto parsed = nlohmann::json::parse(text);
        (void)parsed;
    } catch (const nlohmann::json::parse_error&) {
        reference = false;
    } catch (const nlohmann::json::exception&) {
        // A number beyond a double's range is well-formed JSON that the
        // reference cannot hold; it proves nothing either way.
        return ok_status();
    }
    if (ours != reference) {
        return broken(ours ? "validate accepts text that is not JSON" : "validate refuses JSON", printable(text));
    }
    return ok_status();
}

// A byte array decodes exactly when it is an array of unsigned integers up to
// 255, and to those integers.
Status check_byte_array(std::string_view raw) {
    auto ours = json::decode_byte_array(raw);
    auto reference = nlohmann::json::parse(raw, nullptr, false);
    if (reference.is_discarded() || !reference.is_array()) return ok_status();
    bridge::Bytes expected;
    bool bytes = true;
    for (const auto& element : reference) {
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
            bytes = false;
            break;
        }
        expected.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    }
    if (bytes != ours.ok()) {
        return broken(bytes ? "a byte array was refused" : "a non-byte array was accepted", printable(raw));
    }
    if (ours && *ours != expected) return broken("a byte array decoded to other bytes", printable(raw));
    return ok_status();
}

Status check_members(std::string_view text) {
    auto members = json::scan_object(text);
    const bool valid = json::validate(text).ok();
    if (members && !valid) return broken("scan_object accepts what validate refuses", printable(text));
    if (!members) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (valid && first != std::string_view::npos && text[first] == '{') {
            return broken("scan_object refuses a valid object", printable(text));
        }
        return ok_status();
    }
    for (const auto& m : *members) {
        if (!json::validate(m.raw)) return broken("a member's value is not valid on its own", printable(m.raw));
        if (json::is_string(m.raw)) {
            // A decoded string written back as JSON decodes to itself.
            const std::string s = json::decode_string(m.raw);
            std::string quoted;
            json::append_quoted(quoted, s);
            if (json::decode_string(quoted) != s) return broken("a string does not survive writing back", printable(s));
            if (!json::validate(quoted)) return broken("append_quoted wrote invalid JSON", printable(quoted));
        }
        if (!m.raw.empty() && m.raw.front() == '[') {
            if (auto s = check_byte_array(m.raw); !s) return s;
        }
    }
    return ok_status();
}

}  // namespace

Status bridge_envelope(Input data) {
    const std::string_view envelope = as_text(data);
    auto call = bridge::decode_call(envelope);
    if (!call) {
        if (call.error() != bridge::refusal::malformed_call()) {
            return broken("unexpected envelope failure", call.error());
        }
        return ok_status();
    }
    // Writing the call back and reading it again gives the same call.
    auto again = bridge::decode_call(bridge::encode_call(*call));
    if (!again || again->command != call->command || again->args_json != call->args_json ||
        again->binary != call->binary) {
        return broken("a call does not survive writing back");
    }
    return check_call(*call);
}

Status bridge_args(Input data) {
    const std::string text(as_text(data));
    if (auto s = check_members(text); !s) return s;
    if (auto s = check_against_reference(text); !s) return s;
    for (std::string_view command :
         {commands::CompressArgs::kCommand, commands::FetchArgs::kCommand, commands::UploadArgs::kCommand,
          commands::LoadSessionArgs::kCommand, commands::SaveSessionArgs::kCommand}) {
        if (auto s = check_call(Call{std::string(command), text, {}}); !s) return s;
    }
    return ok_status();
}

}  // namespace orlinex::fuzz
