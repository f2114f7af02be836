// Decoding of a call's named arguments, by kind. The refusal texts come from
// bridge/refusals.h; which keys a command takes is declared with the command
// (commands/arguments.h).
#pragma once

#include <cstdint>
#include <map>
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
    // Takes the call apart: the JSON text and the raw byte arguments move into
    // the decoder, nothing is copied. A call whose arguments are not a JSON
    // object is refused as a whole.
    static Result<Args> from(Call&& call);

    // Each decoder refuses with
    //   invalid args `KEY` for command `NAME`: REASON
    // Byte arrays come from raw bytes where the page sent a Uint8Array, or from
    // a JSON array of integers from 0 to 255. Taking raw bytes moves them out.
    Result<Bytes> bytes(std::string_view key);
    Result<std::string> string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    // A string or null, where the key itself must be there.
    Result<std::optional<std::string>> nullable_string(std::string_view key) const;
    Result<std::optional<float>> optional_number(std::string_view key) const;
    // A count of pixels: a number that is whole and 0 or more, as a 32-bit
    // float reads it; absent or null gives 0, and anything from 2^32 up
    // (infinity included) saturates. Negative and fractional values are refused.
    Result<std::uint32_t> optional_pixel_count(std::string_view key) const;
    // A count of bytes: a whole number from 0 to 2^31 - 1, read exactly from
    // the JSON text; absent or null gives 0. Anything else is refused.
    Result<std::uint32_t> optional_byte_count(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;

    Args(Args&&) noexcept = default;
    Args& operator=(Args&&) noexcept = default;

private:
    Args(std::string command, std::string json, std::map<std::string, Bytes> binary);
    const json::Member* find(std::string_view key) const;
    bool is_raw(std::string_view key) const;
    Error refuse(std::string_view key, std::string_view reason) const;

    std::string command_;
    // Held on the heap so that members_, which point into the text, survive a move of Args.
    std::unique_ptr<const std::string> json_;
    std::vector<json::Member> members_;
    std::map<std::string, Bytes> binary_;
};

}  // namespace orlinex::bridge
