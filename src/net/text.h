// The text rules of a request: method names, media types, header values and
// the repair of answer bodies that are not valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlinex::net {

// A method name upper-cased with full Unicode case mapping ("ß" becomes "SS"),
// or nothing when the result is empty or not an HTTP token.
std::optional<std::string> normalise_method(std::string_view method);

// True for a non-empty run of the characters an HTTP token may hold.
bool is_token(std::string_view text);

// A media type ("type/subtype" with optional parameters) with type and
// subtype in ASCII lower case and the parameters as given, or nothing when it
// does not parse.
std::optional<std::string> normalise_media_type(std::string_view mime);

// True when `value` can be sent as a header value: no control character other
// than horizontal tab, and no DEL.
bool is_header_value(std::string_view value);

// `bytes` as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::string bytes);

}  // namespace orlinex::net
