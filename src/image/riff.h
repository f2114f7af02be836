// Little-endian fields of RIFF chunks, as WebP files lay them out.
#pragma once

#include <cstdint>

namespace orlinex::image::detail {

inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Writes the low `bytes` bytes of `v`, lowest first.
inline void put_le(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace orlinex::image::detail
