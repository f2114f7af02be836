// The page and its picture, built into the program Brotli-compressed, and the
// rules by which the application origin answers the web view's requests.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orlinex::assets {

struct StoredAsset {
    const char* key;           // "/index.html"
    const char* content_type;  // "text/html"
    std::span<const unsigned char> compressed;
    std::size_t size;  // decompressed size
};

// The table the build generated.
std::span<const StoredAsset> stored_assets();

// The decompressed content of `key`, or nothing for a key not in the table.
std::optional<std::string> lookup(std::string_view key);

struct Response {
    std::string content_type;
    std::string body;
};

// Answers a GET for `path` (the URL's path, possibly with a query or a
// fragment): "" and "/" mean the page; a path that names no asset answers with
// the page as well.
Response serve(std::string_view path);

}  // namespace orlinex::assets
