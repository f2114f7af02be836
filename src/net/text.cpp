/*
 * Checks and normalises the text pieces of an HTTP request and turns answer bytes into valid
 * UTF-8. The functions share no state. Method names, media types and parameters all rest on one
 * scan that measures the token at the start of a text, so they agree on which characters a token
 * may hold. Bad methods and media types give nothing rather than a mended value, whereas the UTF-8
 * repair accepts any bytes.
 */
#include "net/text.h"

#include <glib.h>

#include "core/ascii.h"
#include "core/handle.h"

namespace orlinex::net {
namespace {

using GString_ = Handle<char, g_free>;

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool is_ows(char c) {
    return c == ' ' || c == '\t';
}

// Length of the token at the start of `text`.
std::size_t token_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_tchar(text[n])) ++n;
    return n;
}

// Length of the quoted string at the start of `text`, or 0 when there is none.
std::size_t quoted_length(std::string_view text) {
    // The length counts both quotes, so `"a"` gives 3 and the empty `""` gives 2, which leaves 0
    // free to mean failure.
    if (text.empty() || text[0] != '"') return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return i + 1;
        if (c == '\\') {
            if (i + 1 >= text.size()) return 0;
            auto next = static_cast<unsigned char>(text[i + 1]);
            if ((next < 0x20 && next != '\t') || next == 0x7f) return 0;
            // Steps over the escaped character as well, so that `\"` does not end the string.
            ++i;
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

bool is_token(std::string_view text) {
    return !text.empty() && token_length(text) == text.size();
}

std::optional<std::string> normalise_method(std::string_view method) {
    // GLib's case mapping wants valid UTF-8; anything else cannot become a
    // token anyway.
    if (method.empty() || !g_utf8_validate(method.data(), static_cast<gssize>(method.size()), nullptr))
        return std::nullopt;
    GString_ upper{g_utf8_strup(method.data(), static_cast<gssize>(method.size()))};
    if (!upper) return std::nullopt;
    // The validation above also fails on a zero byte, so reading the result back as a C string
    // cuts nothing off.
    std::string result{upper.get()};
    if (!is_token(result)) return std::nullopt;
    return result;
}

std::optional<std::string> normalise_media_type(std::string_view mime) {
    std::size_t type_len = token_length(mime);
    if (type_len == 0 || type_len >= mime.size() || mime[type_len] != '/') return std::nullopt;
    std::size_t subtype_len = token_length(mime.substr(type_len + 1));
    if (subtype_len == 0) return std::nullopt;
    std::size_t end = type_len + 1 + subtype_len;

    // Parameters: *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ).
    std::size_t i = end;
    while (i < mime.size()) {
        while (i < mime.size() && is_ows(mime[i])) ++i;
        // Blanks must lead to a semicolon: "a/b ;x=1" parses, "a/b " does not.
        if (i >= mime.size() || mime[i] != ';') return std::nullopt;
        ++i;
        while (i < mime.size() && is_ows(mime[i])) ++i;
        // A semicolon may stand without a parameter, so "a/b;" and "a/b;;x=1" both parse.
        if (i >= mime.size() || mime[i] == ';') continue;
        std::size_t name = token_length(mime.substr(i));
        if (name == 0 || i + name >= mime.size() || mime[i + name] != '=') return std::nullopt;
        i += name + 1;
        std::size_t value = token_length(mime.substr(i));
        if (value == 0) value = quoted_length(mime.substr(i));
        if (value == 0) return std::nullopt;
        i += value;
    }

    std::string result;
    for (char c : mime.substr(0, end)) result += ascii_lower(c);
    // Parameters keep their case because some values, such as a multipart boundary, are
    // case-sensitive.
    result += mime.substr(end);
    return result;
}

bool is_header_value(std::string_view value) {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::string repair_utf8(std::string bytes) {
    // GLib also reports text holding a zero byte as invalid; the loop below then copies that byte
    // unchanged, like other ASCII.
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return bytes;

    // Each maximal run that starts a valid sequence but cannot finish it
    // becomes one U+FFFD, as does each byte that can start nothing.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Bounds for the second byte only; later ones use the full 80 to BF. Raising `lo` after E0
        // and F0 shuts out overlong forms, lowering `hi` after ED shuts out surrogates, and after
        // F4 code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            unsigned char b = p[j];
            unsigned char min = got == 0 ? lo : 0x80, max = got == 0 ? hi : 0xBF;
            if (b < min || b > max) break;
            ++j;
            ++got;
        }
        if (got == need) {
            out.append(bytes, i, j - i);
        } else {
            out += replacement;
        }
        // Resumes at the byte that broke the sequence, since it may start a character itself: E2
        // 82 41 becomes one U+FFFD and then "A". `j` is at least i + 1, so the loop always
        // advances.
        i = j;
    }
    return out;
}

}  // namespace orlinex::net
