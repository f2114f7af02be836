/*
 * Splits a URL into scheme, host and port while building its normal form piece by piece. After
 * trimming the input and reading the scheme, the parser takes one of three branches: unknown
 * schemes are copied almost as given, "file" has an optional host, and the other listed schemes
 * need a host and may carry credentials and a port. Each branch first writes everything up to the
 * path into `text` and then calls the shared last step, which adds query and fragment. That order
 * matters, because the copy without the fragment is taken from `text` midway through that step.
 */
#include "net/url.h"

#include <array>
#include <vector>

#include "core/ascii.h"

namespace orlinex::net {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_c0_or_space(char c) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and trimming would
    // eat the ends of non-ASCII text.
    return static_cast<unsigned char>(c) <= 0x20;
}

struct SchemeInfo {
    std::string_view name;
    std::optional<std::uint16_t> default_port;
};

// Schemes whose URLs always have an authority and a hierarchical path.
constexpr std::array<SchemeInfo, 6> special_schemes{
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", std::nullopt}}};

// Returns a pointer into the static table, or null for a scheme outside it; callers must test for
// null before they read the default port.
const SchemeInfo* find_special(std::string_view scheme) {
    for (const auto& s : special_schemes)
        if (s.name == scheme) return &s;
    return nullptr;
}

// The byte classes that must be percent-encoded in each component.
enum class Component { userinfo, path, query, fragment };

// "%" is in none of the sets, so an escape already present in the input, such as "%20", is not
// encoded a second time.
bool needs_encoding(unsigned char c, Component component) {
    if (c <= 0x20 || c >= 0x7f) return true;
    switch (component) {
        case Component::fragment:
            return c == '"' || c == '<' || c == '>' || c == '`';
        case Component::query:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case Component::path:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
        case Component::userinfo:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' ||
                   c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' ||
                   c == '^' || c == '|';
    }
    return false;
}

void append_encoded(std::string& out, std::string_view in, Component component) {
    append_percent_encoded(out, in, [component](unsigned char c) { return needs_encoding(c, component); });
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes in a single pass and leaves a "%" without two hex digits as it stands. "%2541" therefore
// becomes "%41", not "A"; in a host the "%" that remains then makes the name invalid.
std::string percent_decode(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Characters that can never appear in a domain name, even percent-decoded.
bool forbidden_in_host(unsigned char c) {
    if (c <= 0x20 || c == 0x7f) return true;
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

std::optional<std::string> parse_host(std::string_view in) {
    if (in.empty()) return std::nullopt;
    if (in.front() == '[') {
        // The shortest bracketed form has one character between the brackets. The content is
        // checked character by character, not against the IPv6 grammar.
        if (in.size() < 3 || in.back() != ']') return std::nullopt;
        std::string out = "[";
        for (char c : in.substr(1, in.size() - 2)) {
            if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
            out += ascii_lower(c);
        }
        return out + "]";
    }
    // Decoding comes before the check, so an encoded delimiter is caught too: "a%2Fb" turns into
    // "a/b" and is refused.
    std::string host = percent_decode(in);
    if (host.empty()) return std::nullopt;
    for (char& c : host) {
        if (forbidden_in_host(static_cast<unsigned char>(c))) return std::nullopt;
        c = ascii_lower(c);
    }
    return host;
}

bool is_dot(std::string_view segment) {
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool is_double_dot(std::string_view segment) {
    // The accepted spellings run from ".." with 2 characters to "%2e%2e" with 6, so other lengths
    // are turned away before a copy is made.
    if (segment.size() < 2 || segment.size() > 6) return false;
    std::string s;
    for (char c : segment) s += ascii_lower(c);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Splits a path on "/" (and "\", which special URLs treat alike), drops "."
// segments and lets ".." remove its parent, as a browser would.
std::string normalise_path(std::string_view raw) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    if (!raw.empty() && (raw[0] == '/' || raw[0] == '\\')) start = 1;
    bool trailing_dir = false;
    // The "<=" gives a path that ends in a slash one last empty segment: "/a/" yields "a" and "",
    // which are written back as "/a/". An empty path yields a single empty segment and so becomes
    // "/".
    while (start <= raw.size()) {
        std::size_t end = start;
        while (end < raw.size() && raw[end] != '/' && raw[end] != '\\') ++end;
        std::string_view segment = raw.substr(start, end - start);
        bool last = end >= raw.size();
        if (is_double_dot(segment)) {
            // At the root there is no parent to remove, so a surplus ".." is simply dropped.
            if (!segments.empty()) segments.pop_back();
            // A path that ends in a dot segment names a directory and keeps a closing slash:
            // "/a/b/.." becomes "/a/", not "/a".
            trailing_dir = last;
        } else if (is_dot(segment)) {
            trailing_dir = last;
        } else {
            segments.push_back(segment);
            trailing_dir = false;
        }
        start = end + 1;
    }
    std::string out;
    for (auto segment : segments) {
        out += '/';
        append_encoded(out, segment, Component::path);
    }
    if (trailing_dir || out.empty()) out += '/';
    return out;
}

// An empty result has two meanings that `present` tells apart: false when there was no text at
// all, true when the text was not a number from 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view in, bool& present) {
    present = !in.empty();
    if (in.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : in) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value never exceeds 655359 before the test and cannot
        // overflow 32 bits, however long the input.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Expects `url.text` to be complete up to the path, and the second argument to be empty or to
// start with "?" or "#".
void finish(Url& url, std::string_view query_and_fragment) {
    std::string_view rest = query_and_fragment;
    std::optional<std::string_view> query, fragment;
    // The fragment is cut off first because a "?" behind the "#" belongs to it: "?a#b?c" has the
    // query "a" and the fragment "b?c".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (!rest.empty() && rest[0] == '?') query = rest.substr(1);
    // Tests for presence, not content, so a bare "?" stays in the URL; the same holds for a bare
    // "#" below.
    if (query) {
        url.text += '?';
        append_encoded(url.text, *query, Component::query);
    }
    url.without_fragment = url.text;
    if (fragment) {
        url.text += '#';
        append_encoded(url.text, *fragment, Component::fragment);
    }
}

}  // namespace

bool Url::same_origin(const Url& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
}

std::optional<Url> parse_url(std::string_view input) {
    // Leading and trailing blanks and control characters are dropped, and tabs
    // and line breaks inside are ignored, as a browser's address bar does.
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    std::string cleaned;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    // The views below point into `cleaned`, which must stay alive and unchanged until the parts
    // have been copied into the result.
    std::string_view text = cleaned;

    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size() && text[colon] != ':') {
        char c = text[colon];
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
        ++colon;
    }
    // Without a colon there is no scheme, so relative references end here. "localhost:8080" does
    // pass, as scheme "localhost" with "8080" behind it.
    if (colon >= text.size()) return std::nullopt;

    Url url;
    for (char c : text.substr(0, colon)) url.scheme += ascii_lower(c);
    std::string_view rest = text.substr(colon + 1);
    const SchemeInfo* special = find_special(url.scheme);

    if (special == nullptr) {
        // Other schemes are never fetched; they only need a faithful write-back
        // for the failure text, and a host when they name one.
        url.text = url.scheme + ":";
        if (rest.starts_with("//")) {
            std::string_view authority = rest.substr(2);
            authority = authority.substr(0, authority.find_first_of("/?#"));
            if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
            std::string_view host = authority.substr(0, authority.find(':'));
            if (!host.empty()) {
                auto parsed = parse_host(host);
                if (!parsed) return std::nullopt;
                url.host = *parsed;
            }
        }
        auto end = rest.find_first_of("?#");
        std::string_view body = rest.substr(0, end);
        // Uses the smallest of the encoding sets, so that text of an unknown scheme changes as
        // little as possible.
        append_encoded(url.text, body, Component::fragment);
        finish(url, end == std::string_view::npos ? std::string_view{} : rest.substr(end));
        return url;
    }

    if (url.scheme == "file") {
        std::string_view host_part;
        if (rest.starts_with("//") || rest.starts_with("\\\\")) {
            rest.remove_prefix(2);
            auto end = rest.find_first_of("/\\?#");
            host_part = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        }
        if (!host_part.empty()) {
            auto parsed = parse_host(host_part);
            if (!parsed) return std::nullopt;
            if (*parsed != "localhost") url.host = *parsed;
        }
        auto end = rest.find_first_of("?#");
        url.text = "file://" + url.host + normalise_path(rest.substr(0, end));
        finish(url, end == std::string_view::npos ? std::string_view{} : rest.substr(end));
        return url;
    }

    // Any run of slashes after the scheme introduces the authority.
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    auto authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

    std::string userinfo;
    // The last "@" ends the credentials; earlier ones are part of them and get encoded, so "u@v@h"
    // becomes "u%40v@h" with host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        auto split = credentials.find(':');
        append_encoded(userinfo, credentials.substr(0, split), Component::userinfo);
        // An empty password loses its colon: "u:@h" is written back as "u@h".
        if (split != std::string_view::npos && split + 1 < credentials.size()) {
            userinfo += ':';
            append_encoded(userinfo, credentials.substr(split + 1), Component::userinfo);
        }
    }

    std::string_view host_text = authority, port_text;
    bool has_port_colon = false;
    // Brackets are handled before the search for a colon, because an IPv6 address contains colons
    // of its own.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host_text = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            has_port_colon = true;
            port_text = after.substr(1);
        }
    } else if (auto c = authority.find(':'); c != std::string_view::npos) {
        host_text = authority.substr(0, c);
        port_text = authority.substr(c + 1);
        has_port_colon = true;
    }
    auto host = parse_host(host_text);
    if (!host) return std::nullopt;
    url.host = *host;
    bool port_present = false;
    auto port = parse_port(port_text, port_present);
    if (has_port_colon && port_present && !port) return std::nullopt;
    // The default depends on the scheme: 80 is dropped for "http" but kept for "https".
    if (port && port != special->default_port) url.port = port;

    auto path_end = rest.find_first_of("?#");
    url.text = url.scheme + "://";
    // Appended piece by piece: GCC 12 at -O3 misreads string + string here as
    // an overlapping copy (-Wrestrict).
    if (!userinfo.empty()) {
        url.text += userinfo;
        url.text += '@';
    }
    url.text += url.host;
    if (url.port) {
        url.text += ':';
        url.text += std::to_string(*url.port);
    }
    url.text += normalise_path(rest.substr(0, path_end));
    finish(url, path_end == std::string_view::npos ? std::string_view{} : rest.substr(path_end));
    return url;
}

}  // namespace orlinex::net
