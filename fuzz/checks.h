// Small helpers shared by the entry points: views of the input and checks
// written independently of the code under test, so that they can judge it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::fuzz {

inline std::string_view as_text(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// A broken property, with the values that show it cut to a readable length.
Error broken(std::string_view what, std::string_view detail = {});

// `text` quoted with every byte outside printable ASCII escaped, at most
// `limit` bytes of it.
std::string printable(std::string_view text, std::size_t limit = 200);

}  // namespace orlinex::fuzz
