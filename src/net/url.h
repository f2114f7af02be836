// Parsing and writing back absolute URLs.
//
// The network calls accept any text as a URL. This parser decides which texts
// are absolute URLs at all, and writes an accepted one back in one normal form
// (scheme and host in lower case, a default port left out, an empty path as
// "/", unsafe bytes percent-encoded). That form is both what libcurl is handed
// and what failure texts quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlinex::net {

struct Url {
    std::string scheme;                 // lower case, without ":"
    std::string host;                   // lower case; IPv6 addresses keep their brackets
    std::optional<std::uint16_t> port;  // only a port that differs from the scheme's default
    std::string text;                   // the whole URL in normal form
    std::string without_fragment;       // `text` up to the "#", which is never sent

    bool has_host() const { return !host.empty(); }
    bool is_http() const { return scheme == "http" || scheme == "https"; }
    // Two URLs share an origin when scheme, host and port agree.
    bool same_origin(const Url& other) const;
};

// Empty when `text` is not an absolute URL (no scheme, an empty or malformed
// host for a scheme that needs one, a bad port).
std::optional<Url> parse_url(std::string_view text);

}  // namespace orlinex::net
