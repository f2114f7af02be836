/*
 * Pairs names with entry functions in one constant table, which find_entry_point searches by exact
 * name.
 */
#include "entry_points.h"

#include <array>

namespace orlinex::fuzz {

std::span<const EntryPoint> entry_points() {
    // Static storage keeps the returned span and find_entry_point's pointers valid. Raise the
    // count with each new row; a count too high leaves a row with a null run.
    static constexpr std::array<EntryPoint, 11> table{{
        {"image_decode", image_decode},
        {"image_profile", image_profile},
        {"image_compress", image_compress},
        {"image_animation", image_animation},
        {"image_heif", image_heif},
        {"image_exif", image_exif},
        {"bridge_envelope", bridge_envelope},
        {"bridge_args", bridge_args},
        {"net_url", net_url},
        {"net_multipart", net_multipart},
        {"net_text", net_text},
    }};
    return table;
}

const EntryPoint* find_entry_point(std::string_view name) {
    for (const auto& entry : entry_points()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace orlinex::fuzz
