/*
 * Judges addresses by their prefix and what follows it, without a full parse; the blob and
 * command-call checks both build on the application-origin test.
 */
#include "host/url_policy.h"

#include <string>

#include "core/ascii.h"
#include "host/config.h"

namespace orlinex::host {

bool is_app_url(std::string_view uri) {
    std::string origin = std::string(config::kOrigin);
    if (!starts_with_nocase(uri, origin)) return false;
    std::string_view rest = uri.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_app_blob_url(std::string_view uri) {
    return starts_with_nocase(uri, "blob:") && is_app_url(uri.substr(5));
}

bool is_external_link(std::string_view uri) {
    std::string_view rest;
    if (starts_with_nocase(uri, "https://"))
        rest = uri.substr(8);
    else if (starts_with_nocase(uri, "http://"))
        rest = uri.substr(7);
    else
        return false;
    // A host must follow; white space or control characters make it no link at all.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
    for (char c : uri) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
        // characters without the cast.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool is_call_from_app(std::string_view origin, std::string_view referer, std::string_view shown_uri) {
    if (!is_app_url(shown_uri)) return false;
    // A non-empty Origin decides alone: "null" is refused even if the Referer would match.
    if (!origin.empty()) return origin == config::kOrigin;
    return is_app_url(referer);
}

}  // namespace orlinex::host
