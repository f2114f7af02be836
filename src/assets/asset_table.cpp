/*
 * Answers page requests from a table of Brotli-compressed entries, which are found by an exact
 * match of the key and unpacked anew for each request, so nothing is cached between calls.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

namespace orlinex::assets {
namespace {

const StoredAsset* find(std::string_view key) {
    for (const auto& a : stored_assets()) {
        if (key == a.key) return &a;
    }
    return nullptr;
}

std::string decompress(const StoredAsset& asset) {
    // The decoder needs the whole output buffer up front; `decoded` goes in as its capacity and
    // comes back as the number of bytes written.
    std::string out(asset.size, '\0');
    size_t decoded = out.size();
    BrotliDecoderResult r = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                                    reinterpret_cast<uint8_t*>(out.data()));
    // The table is made by the build from the same bytes; anything else is a broken build.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) std::abort();
    return out;
}

}  // namespace

std::optional<std::string> lookup(std::string_view key) {
    const StoredAsset* a = find(key);
    if (a == nullptr) return std::nullopt;
    return decompress(*a);
}

Response serve(std::string_view path) {
    // Keys are compared whole, so "/index.html?v=2#top" has to be cut to "/index.html" before the
    // search.
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    const StoredAsset* a = find(path);
    if (a == nullptr) a = find("/index.html");
    if (a == nullptr) std::abort();
    return Response{a->content_type, decompress(*a)};
}

}  // namespace orlinex::assets
