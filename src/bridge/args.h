// Decoding of a call's named arguments, by kind, with the refusal texts the
// page receives when an argument does not fit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call.h"
#include "bridge/json_scan.h"

namespace orlinex::bridge {

class Args {
public:
    // Splits the call's JSON object into members. A call whose arguments are
    // not a JSON object is refused as a whole.
    static Result<Args> parse(const Call& call);

    // Each decoder refuses with
    //   invalid args `KEY` for command `NAME`: REASON
    // Byte arrays come from raw bytes where the page sent a Uint8Array, or from
    // a JSON array of integers from 0 to 255. Taking bytes moves them out.
    Result<Bytes> bytes(std::string_view key);
    Result<std::string> string(std::string_view key);
    Result<std::optional<std::string>> optional_string(std::string_view key);
    // A string or null, where the key itself must be there.
    Result<std::optional<std::string>> nullable_string(std::string_view key);
    Result<std::optional<float>> optional_number(std::string_view key);
    Result<std::optional<bool>> optional_bool(std::string_view key);

private:
    Args(std::string command, std::string json, std::map<std::string, Bytes> binary);
    const json::Member* find(std::string_view key) const;
    Error refuse(std::string_view key, const std::string& reason) const;
    Error missing(std::string_view key) const;

    std::string command_;
    std::shared_ptr<const std::string> json_;  // owns the text that members_ point into
    std::vector<json::Member> members_;
    std::map<std::string, Bytes> binary_;
};

// "Command NAME not found"
std::string unknown_command_text(std::string_view name);

}  // namespace orlinex::bridge
