/*
 * Checks JSON text and cuts it into raw slices without building a tree. The Scanner walks the text
 * by recursive descent, advancing one position; validate wants a single value that fills the text,
 * while scan_object splits the top-level object into decoded keys and views of the values. The
 * kind tests, describe and decode_string work on such slices and rely on the scan having passed,
 * so they do not check the syntax again. decode_byte_array reads its array directly and uses a
 * Scanner just to word a refusal. append_quoted goes the other way, from text to JSON.
 */
#include "bridge/json_scan.h"

#include <charconv>
#include <cstring>

#include "core/ascii.h"

namespace orlinex::json {
namespace {

// Deeper nesting than this is refused rather than risking the stack.

bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    void skip_ws() {
        while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= s_.size(); }
    size_t pos() const { return pos_; }
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool eat(char c) {
        // peek gives '\0' at the end as well as for a real NUL byte; at_end tells the two apart.
        if (peek() != c || at_end()) return false;
        ++pos_;
        return true;
    }

    // Skips one value, validating it.
    Status value(int depth) {
        // The outermost value has depth 0 and each enclosing array or object adds one, so this
        // test bounds the mutual recursion of value, array and object.
        if (depth > kMaxJsonDepth) return fail("nesting too deep");
        skip_ws();
        if (at_end()) return fail("EOF while parsing a value");
        char c = peek();
        switch (c) {
            case '"':
                return string();
            case '{':
                return object(depth);
            case '[':
                return array(depth);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return fail(error_at("expected value"));
        }
    }

    Status string() {
        if (!eat('"')) return fail(error_at("expected string"));
        while (true) {
            if (at_end()) return fail("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"') return ok_status();
            if (c < 0x20) return fail(error_at("control character in string"));
            if (c == '\\') {
                if (at_end()) return fail("EOF while parsing a string");
                char e = s_[pos_++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (at_end() || !std::isxdigit(static_cast<unsigned char>(s_[pos_])))
                            return fail(error_at("invalid escape"));
                        ++pos_;
                    }
                } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
                    // A NUL byte after the backslash needs its own test above, because strchr also
                    // finds the terminator of the list.
                    return fail(error_at("invalid escape"));
                }
            }
        }
    }

    Status number() {
        eat('-');
        // A leading zero ends the integer part. For 012 the scan stops after the 0, and the caller
        // refuses the 1 where it expects a separator or the end.
        if (eat('0')) {
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9' && !at_end()) ++pos_;
        } else {
            return fail(error_at("invalid number"));
        }
        if (eat('.')) {
            if (!(peek() >= '0' && peek() <= '9')) return fail(error_at("invalid number"));
            while (peek() >= '0' && peek() <= '9' && !at_end()) ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) return fail(error_at("invalid number"));
            while (peek() >= '0' && peek() <= '9' && !at_end()) ++pos_;
        }
        return ok_status();
    }

    Status literal(std::string_view word) {
        // Matches a prefix: for "nullx" four characters are taken, and the caller then refuses the
        // x.
        if (s_.substr(pos_, word.size()) != word) return fail(error_at("expected value"));
        pos_ += word.size();
        return ok_status();
    }

    Status array(int depth) {
        eat('[');
        skip_ws();
        if (eat(']')) return ok_status();
        while (true) {
            if (auto r = value(depth + 1); !r) return r;
            skip_ws();
            // A comma demands another value, so "[1,]" fails at the bracket with "expected value".
            if (eat(',')) continue;
            if (eat(']')) return ok_status();
            return fail(error_at("expected `,` or `]`"));
        }
    }

    Status object(int depth) {
        eat('{');
        skip_ws();
        if (eat('}')) return ok_status();
        while (true) {
            skip_ws();
            // Going through string() refuses unquoted keys, and also the closing brace after a
            // trailing comma.
            if (auto r = string(); !r) return r;
            skip_ws();
            if (!eat(':')) return fail(error_at("expected `:`"));
            if (auto r = value(depth + 1); !r) return r;
            skip_ws();
            if (eat(',')) continue;
            if (eat('}')) return ok_status();
            return fail(error_at("expected `,` or `}`"));
        }
    }

    std::string_view slice(size_t from, size_t to) const { return s_.substr(from, to - from); }

    // The offset counts bytes from 0 in the text given to this Scanner. A control character in a
    // string has already been taken when it is reported, so its offset is one past it.
    std::string error_at(const char* what) const { return std::string(what) + " at offset " + std::to_string(pos_); }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

// The first byte tells the length and holds the top bits, and each further byte holds six more:
// U+20AC gives E2 82 AC. Surrogates must be replaced before the call, since they would be encoded
// like other three-byte values.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Expects digits that string() has checked, since the last branch takes any other character for an
// uppercase digit. "00e9" gives 0xE9.
std::uint32_t hex4(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s.substr(0, 4)) {
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return v;
}

std::string quoted_short(std::string_view raw) {
    // Refusal texts stay one line and short: long strings are cut after 40
    // bytes, but only where a character starts, so that the text stays
    // well-formed UTF-8; the bytes that finish a character begun before the
    // limit are kept.
    std::string s = decode_string(raw);
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool continues_character = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        // A two-byte character at indexes 39 and 40 is kept whole and the cut falls at 41. A
        // string of exactly 40 bytes ends the loop first and gets no dots.
        if (i >= 40 && !continues_character) {
            out += "...";
            break;
        }
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out + "\"";
}

}  // namespace

Status validate(std::string_view text) {
    Scanner sc(text);
    if (auto r = sc.value(0); !r) return r;
    sc.skip_ws();
    if (!sc.at_end()) return fail(sc.error_at("trailing characters"));
    return ok_status();
}

Result<std::vector<Member>> scan_object(std::string_view text) {
    Scanner sc(text);
    sc.skip_ws();
    if (sc.peek() != '{' || sc.at_end()) return fail("expected a JSON object");
    sc.eat('{');
    std::vector<Member> members;
    sc.skip_ws();
    if (!sc.eat('}')) {
        while (true) {
            sc.skip_ws();
            size_t key_start = sc.pos();
            // The key must pass this check before decode_string sees it, because that function
            // reads the character after a backslash without a bounds test.
            if (auto r = sc.string(); !r) return std::move(r).take_error();
            std::string key = decode_string(sc.slice(key_start, sc.pos()));
            sc.skip_ws();
            if (!sc.eat(':')) return fail(sc.error_at("expected `:`"));
            sc.skip_ws();
            size_t value_start = sc.pos();
            // Depth 1, because the outer braces are read here and not by object(); the nesting
            // limit is thus the same as in validate.
            if (auto r = sc.value(1); !r) return std::move(r).take_error();
            // The slice holds at least one character and no surrounding space, so callers may look
            // at front() directly. It is a view into `text`, which must outlive the members. A
            // repeated key gives a second member.
            members.push_back({std::move(key), sc.slice(value_start, sc.pos())});
            sc.skip_ws();
            if (sc.eat(',')) continue;
            if (sc.eat('}')) break;
            return fail(sc.error_at("expected `,` or `}`"));
        }
    }
    sc.skip_ws();
    if (!sc.at_end()) return fail(sc.error_at("trailing characters"));
    return members;
}

bool is_string(std::string_view raw) {
    raw = trim_ascii_space(raw);
    return !raw.empty() && raw.front() == '"';
}
bool is_null(std::string_view raw) {
    return trim_ascii_space(raw) == "null";
}
bool is_bool(std::string_view raw) {
    raw = trim_ascii_space(raw);
    return raw == "true" || raw == "false";
}
bool is_number(std::string_view raw) {
    raw = trim_ascii_space(raw);
    // The first character is enough for scanned text, as no other kind of JSON value starts with a
    // minus or a digit.
    return !raw.empty() && (raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9'));
}

std::string describe(std::string_view raw) {
    raw = trim_ascii_space(raw);
    if (raw.empty()) return "nothing";
    switch (raw.front()) {
        case '"':
            return "string " + quoted_short(raw);
        case '{':
            return "map";
        case '[':
            return "sequence";
        case 't':
        case 'f':
            return "boolean `" + std::string(raw) + "`";
        case 'n':
            return "null";
        default:
            break;
    }
    std::string num(raw.substr(0, 40));
    // The whole text is searched, not the shortened copy, so a point or an exponent after the
    // fortieth character still counts.
    if (raw.find_first_of(".eE") != std::string_view::npos) return "floating point `" + num + "`";
    return "integer `" + num + "`";
}

std::string decode_string(std::string_view raw) {
    raw = trim_ascii_space(raw);
    std::string out;
    // Too short to hold both quotes, so there is nothing to strip.
    if (raw.size() < 2) return out;
    raw = raw.substr(1, raw.size() - 2);
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A scanned string has a character after each backslash, which is why `i` may advance
        // without a test.
        char e = raw[++i];
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = hex4(raw.substr(i + 1));
                i += 4;
                // `i` stands on the last hex digit here, so a second escape would take up i + 1 to
                // i + 6.
                if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < raw.size() + 0 && raw[i + 1] == '\\' && raw[i + 2] == 'u') {
                    std::uint32_t lo = hex4(raw.substr(i + 3));
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        i += 6;
                    }
                }
                // A lone surrogate cannot be written as UTF-8.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                append_utf8(out, cp);
                break;
            }
            default:
                out += e;
                break;  // " \ /
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view raw) {
    raw = trim_ascii_space(raw);
    const char* p = raw.data();
    const char* end = p + raw.size();
    if (p == end || *p != '[') return fail("invalid type: " + describe(raw) + ", expected a sequence");
    ++p;
    std::vector<std::uint8_t> out;
    // About four characters per element: reserving once avoids regrowth.
    out.reserve(raw.size() / 4 + 1);
    auto skip = [&] {
        while (p < end && is_ws(*p)) ++p;
    };
    skip();
    // The empty array needs its own exit, because the loop demands an element in each round; that
    // is also how "[1,]" comes to be refused.
    if (p < end && *p == ']') return out;
    while (p < end) {
        skip();
        const char* start = p;
        // Fast path: one to three digits, then a delimiter.
        unsigned v = 0;
        int digits = 0;
        // Reading a fourth digit is enough to know that the number is too long, and it keeps `v`
        // at 9999 or less.
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        // JSON allows no leading zeros, so 0 passes but 07 does not. The delimiter test sends 1.5
        // and 1e2 to the slow path, where they are refused.
        bool plain = digits > 0 && digits <= 3 && v <= 255 && !(digits > 1 && *start == '0') && p < end &&
                     (*p == ',' || *p == ']' || is_ws(*p));
        if (!plain) {
            // Slow path: find the element's extent and say what it is.
            p = start;
            Scanner sc(std::string_view(p, static_cast<size_t>(end - p)));
            (void)sc.value(1);
            std::string_view element(start, sc.pos());
            std::string what = describe(element);
            // An integer out of range, such as 256 or -1, has the right type but a wrong value;
            // 1.5, true or a nested array has the wrong type.
            if (what.rfind("integer", 0) == 0)
                return fail("invalid value: " + what + ", expected a byte from 0 to 255");
            return fail("invalid type: " + what + ", expected a byte from 0 to 255");
        }
        out.push_back(static_cast<std::uint8_t>(v));
        skip();
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        // Returns at the bracket without looking at what follows it; a slice from scan_object ends
        // there.
        if (p < end && *p == ']') return out;
        break;
    }
    // Reached when a separator is missing, as in "[1 2]", or when the text ends before the closing
    // bracket.
    return fail("invalid sequence");
}

void append_quoted(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // With a signed char, bytes from 0x80 up would be negative and pass for control characters
        // below; as unsigned values they are copied unchanged, which keeps UTF-8 text intact.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace orlinex::json
