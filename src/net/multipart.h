// The multipart/form-data body of an image upload, built as one buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace orlinex::net {

// Four random 64-bit numbers from the kernel's random source, each written
// as 16 lower-case hexadecimal digits, joined by "-".
Result<std::string> make_boundary();

// The file name as it goes between the double quotes of the part header:
// backslash, double quote, CR and LF each get a backslash in front.
std::string escape_filename(std::string_view filename);

// The whole body: one part named "file" with the given file name, content
// type and content, framed by `boundary`.
std::string build_form(std::string_view boundary, std::string_view filename, std::string_view content_type,
                       std::span<const std::uint8_t> content);

}  // namespace orlinex::net
