// A small JSON reader for the bridge's argument objects.
//
// It validates the whole text and splits the top-level object into members
// whose values stay as raw text; each argument is then decoded straight from
// its text by the kind the command asks for. A byte array of several million
// elements thus becomes bytes in one pass, never a tree of JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::json {

struct Member {
    std::string key;       // unescaped
    std::string_view raw;  // the value's text, validated
};

// Splits a JSON object into its members, in text order. Fails on anything that
// is not one well-formed JSON object.
Result<std::vector<Member>> scan_object(std::string_view text);

// Checks that `text` is exactly one well-formed JSON value.
Status validate(std::string_view text);

// What a raw value is, in the words the refusal texts use:
// "string \"x\"", "integer `3`", "floating point `1.5`", "boolean `true`",
// "null", "sequence", "map".
std::string describe(std::string_view raw);

// Decoders for raw values that validate() or scan_object() accepted.
std::string decode_string(std::string_view raw);  // raw must be a string
bool is_string(std::string_view raw);
bool is_null(std::string_view raw);
bool is_bool(std::string_view raw);
bool is_number(std::string_view raw);

// A JSON array whose every element is an integer from 0 to 255, as bytes; the
// error names the first element that is not.
Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view raw);

// Writes `s` as a JSON string literal (with quotes), escaping what JSON requires.
void append_quoted(std::string& out, std::string_view s);

}  // namespace orlinex::json
