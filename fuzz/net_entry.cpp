// Entry points of the network unit: URL handling, the upload form and the
// text rules of a request.
#include <string>

#include "checks.h"
#include "entry_points.h"
#include "net/multipart.h"
#include "net/text.h"
#include "net/url.h"

namespace orlinex::fuzz {
namespace {

// Builds the text that check_url and net_url attach to a broken rule. A URL without a port reads
// "none", which keeps it apart from port 0.
std::string describe(const net::Url& url) {
    return printable(url.text) + " host " + printable(url.host) + " port " +
           (url.port ? std::to_string(*url.port) : std::string("none"));
}

// Leaves out upper case on purpose, so a scheme that kept a capital fails here. Digits and signs
// pass, since check_url tests the first character separately: "a+1" is accepted, "1a" is not.
bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Checks one parsed URL against rules that need no second parse; net_url does the reparse
// afterwards. The order of the tests matters, because later ones index or cut strings on the
// strength of earlier ones.
Status check_url(std::string_view input, const net::Url& url) {
    // The empty test must come first, as the second half reads scheme[0].
    if (url.scheme.empty() || !(url.scheme[0] >= 'a' && url.scheme[0] <= 'z')) {
        return broken("a URL without a lower-case scheme", printable(input));
    }
    for (char c : url.scheme) {
        if (!is_scheme_char(c)) return broken("a scheme with a character it cannot hold", printable(url.scheme));
    }
    if (!url.text.starts_with(url.scheme + ":"))
        return broken("the normal form does not start with the scheme", describe(url));
    if (!url.text.starts_with(url.without_fragment))
        return broken("without_fragment is not a prefix of the text", describe(url));
    const std::string_view fragment = std::string_view(url.text).substr(url.without_fragment.size());
    if (!fragment.empty() && fragment.front() != '#') return broken("more than the fragment is cut", describe(url));
    // Together with the test above this pins the cut to the first '#': the remainder starts with
    // one and the kept part holds none. When nothing was cut, it also proves that text has no '#'
    // at all.
    if (url.without_fragment.find('#') != std::string::npos) return broken("a fragment is left in", describe(url));
    for (char ch : url.text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // in the comparison below; the cast keeps them above 0x7f.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return broken("the normal form holds a blank or control byte", describe(url));
    }
    for (char c : url.host) {
        if (c >= 'A' && c <= 'Z') return broken("a host in upper case", describe(url));
    }
    // Only these schemes must have a host; a URL of another scheme passes here without one.
    if ((url.is_http() || url.scheme == "ws" || url.scheme == "wss" || url.scheme == "ftp") && !url.has_host()) {
        return broken("a URL of a scheme that needs a host has none", describe(url));
    }
    if (!url.same_origin(url)) return broken("a URL is not of its own origin", describe(url));
    return ok_status();
}

// Takes the input as well as the normal form, but compares only their lengths: normalising may
// replace characters, never add or drop them.
Status check_media_type(std::string_view mime, const std::string& normal) {
    if (normal.size() != mime.size()) return broken("the media type changed length", printable(normal));
    if (!net::is_header_value(normal)) return broken("a media type that cannot be sent as a header", printable(normal));
    auto again = net::normalise_media_type(normal);
    if (!again || *again != normal) return broken("media type normalisation is not stable", printable(normal));
    const auto slash = normal.find('/');
    if (slash == std::string::npos) return broken("a media type without a slash", printable(normal));
    // Stops at the first ';', space or tab, so parameters may keep their case: in "text/plain;
    // charset=UTF-8" only "text/plain" is examined.
    for (std::size_t i = 0; i < normal.size() && normal[i] != ';' && normal[i] != ' ' && normal[i] != '\t'; ++i) {
        if (normal[i] >= 'A' && normal[i] <= 'Z')
            return broken("type or subtype left in upper case", printable(normal));
    }
    return ok_status();
}

// Reads the form back: the part header with its quoted file name, the content
// type, the content, and the closing boundary, with nothing before or after.
Status check_form(const std::string& form, std::string_view boundary, std::string_view filename,
                  std::string_view content_type, std::string_view content) {
    std::string_view rest = form;
    // Consumes the text from the front of rest when it matches and leaves rest alone when it does
    // not. Calls must therefore follow the order of the form, and a chain joined with || stops at
    // the first mismatch.
    auto expect = [&rest](std::string_view what) {
        if (!rest.starts_with(what)) return false;
        rest.remove_prefix(what.size());
        return true;
    };
    const std::string opening = "--" + std::string(boundary) + "\r\n";
    if (!expect(opening) || !expect("Content-Disposition: form-data; name=\"file\"; filename=\"")) {
        return broken("the form does not open with the boundary and the part header");
    }
    std::string name;
    // Undoes backslash escapes: the backslash is dropped and the next character taken as it is, so
    // a\"b reads back as a"b and the escaped quote does not end the name.
    while (!rest.empty() && rest.front() != '"') {
        if (rest.front() == '\\') rest.remove_prefix(1);
        // A backslash as the very last character leaves rest empty, and front() on an empty view
        // is undefined.
        if (rest.empty()) break;
        name += rest.front();
        rest.remove_prefix(1);
    }
    // The loop ends at a quote or at the end of the form; this tells the two apart.
    if (!expect("\"")) return broken("the file name is not closed", printable(filename));
    if (name != filename)
        return broken("the file name does not read back", printable(filename) + " read as " + printable(name));
    const std::string closing = "\r\n--" + std::string(boundary) + "--\r\n";
    // The content is matched whole, by its known length, instead of searching for the boundary, so
    // content that itself holds boundary-like text is still compared correctly.
    if (!expect("\r\nContent-Type: ") || !expect(content_type) || !expect("\r\n\r\n") || !expect(content) ||
        !expect(closing) || !rest.empty()) {
        return broken("the form does not carry the content type and content as given");
    }
    return ok_status();
}

Status check_boundary(const std::string& boundary) {
    if (boundary.size() != 4 * 16 + 3) return broken("a boundary of the wrong length", printable(boundary));
    for (std::size_t i = 0; i < boundary.size(); ++i) {
        const char c = boundary[i];
        // Four groups of 16 with three dashes make 67 characters, and the dashes fall at indexes
        // 16, 33 and 50. Every other index must hold a lower-case hexadecimal digit.
        const bool dash = i % 17 == 16;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return broken("a boundary that is not four groups of hexadecimal digits", printable(boundary));
        }
    }
    return ok_status();
}

// Splits the input at its first two zero bytes into up to three fields.
struct Fields {
    // Views into the input, not copies, so they are valid only while the input's bytes are.
    std::string_view first, second, rest;
};

Fields split(std::string_view text) {
    Fields f;
    // Each call takes one field and moves text past the zero byte. Without a zero byte the field
    // is all that is left and text becomes empty, so "a" gives "a" and two empty fields. Zero
    // bytes after the second stay in rest: "a\0b\0c\0d" ends with "c\0d".
    auto cut = [&text]() {
        const auto zero = text.find('\0');
        std::string_view field = text.substr(0, zero);
        text = zero == std::string_view::npos ? std::string_view{} : text.substr(zero + 1);
        return field;
    };
    f.first = cut();
    f.second = cut();
    f.rest = text;
    return f;
}

}  // namespace

Status net_url(Input data) {
    const std::string_view input = as_text(data);
    auto url = net::parse_url(input);
    // A refused input counts as a pass: this entry point judges only what the parser accepts.
    if (!url) return ok_status();
    if (auto s = check_url(input, *url); !s) return s;
    // The normal form is a fixed point: parsed again it gives itself.
    auto again = net::parse_url(url->text);
    if (!again) return broken("the normal form does not parse", describe(*url));
    if (again->text != url->text || again->scheme != url->scheme || again->host != url->host ||
        again->port != url->port || again->without_fragment != url->without_fragment) {
        return broken("the normal form is not stable", describe(*url) + " became " + describe(*again));
    }
    return ok_status();
}

Status net_multipart(Input data) {
    // file name, media type, content
    const Fields fields = split(as_text(data));
    // A refused media type is no failure either; it skips the type's checks and the run goes on to
    // the form.
    auto content_type = net::normalise_media_type(fields.second);
    if (content_type) {
        if (auto s = check_media_type(fields.second, *content_type); !s) return s;
    }
    auto boundary = net::make_boundary();
    if (!boundary) return ok_status();  // no random source: nothing to check
    if (auto s = check_boundary(*boundary); !s) return s;
    // The upload only builds a form around a normalised type; a refused one
    // still exercises the file name with a fixed type.
    const std::string type = content_type ? *content_type : "application/octet-stream";
    const std::string form = net::build_form(*boundary, fields.first, type, as_bytes(fields.rest));
    // Compares against the raw fields but the normalised type, since that is what build_form was
    // given.
    return check_form(form, *boundary, fields.first, type, fields.rest);
}

// Runs two independent checks on the same input: first as a request method, where a refusal is
// simply skipped, then as text to repair, which happens in either case.
Status net_text(Input data) {
    const std::string_view text = as_text(data);
    if (auto method = net::normalise_method(text)) {
        if (!net::is_token(*method)) return broken("a method that is not a token", printable(*method));
        for (char c : *method) {
            if (c >= 'a' && c <= 'z') return broken("a method left in lower case", printable(*method));
        }
        auto again = net::normalise_method(*method);
        if (!again || *again != *method) return broken("method normalisation is not stable", printable(*method));
    }
    const std::string repaired = net::repair_utf8(std::string(text));
    if (!is_utf8(repaired)) return broken("repair_utf8 gave malformed UTF-8", printable(repaired));
    if (is_utf8(text) && repaired != text) return broken("repair_utf8 changed well-formed text", printable(text));
    // Two input bytes may become at most six, and empty text must stay empty.
    if (repaired.size() > text.size() * 3) return broken("repair_utf8 grew the text too much", printable(text));
    if (net::repair_utf8(repaired) != repaired) return broken("repair_utf8 is not stable", printable(text));
    return ok_status();
}

}  // namespace orlinex::fuzz
