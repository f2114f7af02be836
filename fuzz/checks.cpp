/*
 * Judges text and words failures: a check hands broken a message, often with the offending value
 * passed through printable first, and returns the resulting Error as its Status. No state is kept
 * between calls.
 */
#include "checks.h"

namespace orlinex::fuzz {

bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads p[i + k] unchecked; a sequence cut off by the end
        // of the text is refused here.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        // Indexed by sequence length. C0 80 yields cp 0, below the 0x80 that two bytes require, so
        // it is refused as overlong.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string printable(std::string_view text, std::size_t limit) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Quote and backslash are escaped too, so a backslash in the output always starts an
        // escape.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The limit counts input bytes: 200 escaped ones take 800 characters.
    if (text.size() > limit) out += "...";
    return out + "\"";
}

Error broken(std::string_view what, std::string_view detail) {
    std::string text(what);
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return fail(std::move(text));
}

}  // namespace orlinex::fuzz
