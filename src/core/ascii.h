// ASCII text helpers shared by the units (protocol words are ASCII whatever
// the locale), and the one JSON nesting limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlinex {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` begins with `prefix`, ASCII letters compared without case.
constexpr bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    }
    return true;
}

// `text` without the spaces, tabs and line ends around it.
constexpr std::string_view trim_ascii_space(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    while (!text.empty() && space.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && space.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// Appends `in` to `out` with every byte for which `needs_encoding` holds
// written as %XX (upper-case hex digits).
template <typename NeedsEncoding>
void append_percent_encoded(std::string& out, std::string_view in, NeedsEncoding needs_encoding) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// The deepest nesting of arrays and objects accepted in any JSON text the
// program reads (the page's arguments, the service's answers): reading and
// writing such values back recurses once per level, on a worker's stack.
inline constexpr int kMaxJsonDepth = 256;

}  // namespace orlinex
