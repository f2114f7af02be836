// The failure texts of the network calls, each built in one place.
#pragma once

#include <string>
#include <string_view>

namespace orlinex::net::failure {

inline std::string for_url(std::string_view what, std::string_view url) {
    std::string text{what};
    text += " for url (";
    text += url;
    text += ')';
    return text;
}

// The request cannot be built: a malformed URL or header value, a bad media type.
inline std::string builder() {
    return "builder error";
}
// The URL parses but names no host or a scheme other than http and https.
inline std::string builder(std::string_view url) {
    return for_url("builder error", url);
}
// No answer head: resolving, connecting, TLS, sending or the head itself failed.
inline std::string sending(std::string_view url) {
    return for_url("error sending request", url);
}
// A redirect chain was given up: too long, or leading away from http and https.
inline std::string redirect(std::string_view url) {
    return for_url("error following redirect", url);
}
// The connection was not up within the connect time limit.
inline std::string connect_timeout(std::string_view url) {
    return for_url("connection timed out", url);
}
// Fewer than Limits::stall_bytes moved, in both directions together, within
// the stall time limit: silence, or a trickle too thin to be a working line.
inline std::string stalled(std::string_view url) {
    return for_url("request stalled", url);
}
// The answer body grew past the cap on what is held in memory.
inline std::string too_large(std::string_view url) {
    return for_url("response body too large", url);
}
// The connection broke while the answer body was being read.
inline std::string body_read(std::string_view url) {
    return for_url("error reading response body", url);
}

inline std::string invalid_method() {
    return "invalid HTTP method";
}
inline std::string decoding_body() {
    return "error decoding response body";
}
inline std::string upload_failed() {
    return "upload_failed";
}

}  // namespace orlinex::net::failure
