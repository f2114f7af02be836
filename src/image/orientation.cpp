// EXIF orientation: reading the tag and turning the pixels upright.
#include <algorithm>
#include <utility>

#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

class TiffReader {
public:
    TiffReader(std::span<const std::uint8_t> data, bool big_endian) : data_(data), big_(big_endian) {}
    bool u16(std::size_t at, std::uint32_t& v) const {
        if (at > data_.size() || data_.size() - at < 2) return false;
        v = big_ ? (data_[at] << 8 | data_[at + 1]) : (data_[at + 1] << 8 | data_[at]);
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& v) const {
        std::uint32_t hi = 0, lo = 0;
        if (!u16(at, big_ ? hi : lo) || !u16(at + 2, big_ ? lo : hi)) return false;
        v = hi << 16 | lo;
        return true;
    }

private:
    std::span<const std::uint8_t> data_;
    bool big_;
};

// Fills `dst`, h pixels wide and w high, for a quarter-turn orientation (5 to
// 8): output pixel (x, y) takes stored pixel (sx, sy), where 5 transposes,
// 6 turns clockwise, 7 transposes across the other diagonal and 8 turns
// anticlockwise. Reading a stored column is a long stride, so the output is
// walked in square tiles that keep the rows being read in cache.
template <typename T>
void transpose_into(const T* src, T* dst, std::uint32_t w, std::uint32_t h, unsigned ch, int orientation) {
    const bool mirror_rows = orientation == 6 || orientation == 7;     // sy = h - 1 - x
    const bool mirror_columns = orientation == 7 || orientation == 8;  // sx = w - 1 - y
    const std::size_t row = std::size_t(w) * ch;
    constexpr std::uint32_t kTile = 64;
    for (std::uint32_t ty = 0; ty < w; ty += kTile) {
        const std::uint32_t y_end = std::min(ty + kTile, w);
        for (std::uint32_t tx = 0; tx < h; tx += kTile) {
            const std::uint32_t x_end = std::min(tx + kTile, h);
            for (std::uint32_t y = ty; y < y_end; ++y) {
                const std::uint32_t sx = mirror_columns ? w - 1 - y : y;
                T* d = dst + (std::size_t(y) * h + tx) * ch;
                for (std::uint32_t x = tx; x < x_end; ++x, d += ch) {
                    const std::uint32_t sy = mirror_rows ? h - 1 - x : x;
                    const T* s = src + sy * row + std::size_t(sx) * ch;
                    for (unsigned c = 0; c < ch; ++c) d[c] = s[c];
                }
            }
        }
    }
}

template <typename T>
void swap_pixels(T* a, T* b, unsigned ch) {
    for (unsigned c = 0; c < ch; ++c) std::swap(a[c], b[c]);
}

// Orientations 2, 3 and 4 keep the size and are done in place.
template <typename T>
void flip_in_place(T* px, std::uint32_t w, std::uint32_t h, unsigned ch, int orientation) {
    const std::size_t row = std::size_t(w) * ch;
    if (orientation == 2 || orientation == 3) {
        for (std::uint32_t y = 0; y < h; ++y) {
            T* r = px + y * row;
            for (std::uint32_t x = 0; x < w / 2; ++x) swap_pixels(r + x * ch, r + (w - 1 - x) * ch, ch);
        }
    }
    if (orientation == 3 || orientation == 4) {
        for (std::uint32_t y = 0; y < h / 2; ++y) {
            T* a = px + y * row;
            T* b = px + (h - 1 - y) * row;
            for (std::size_t i = 0; i < row; ++i) std::swap(a[i], b[i]);
        }
    }
}

}  // namespace

int exif_orientation(std::span<const std::uint8_t> exif) {
    static constexpr std::uint8_t kPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::equal(kPrefix, kPrefix + 6, exif.begin())) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    bool big = false;
    if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42) {
        big = true;
    } else if (!(exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0)) {
        return 1;
    }
    TiffReader r(exif, big);
    std::uint32_t ifd = 0, count = 0;
    if (!r.u32(4, ifd) || !r.u16(ifd, count)) return 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t(ifd) + 2 + std::size_t(i) * 12;
        std::uint32_t tag = 0, type = 0, value = 0;
        if (!r.u16(entry, tag) || !r.u16(entry + 2, type)) return 1;
        if (tag != 0x0112) continue;
        // SHORT, value held in the first two bytes of the value field.
        if (type != 3 || !r.u16(entry + 8, value)) return 1;
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

DecodedImage apply_orientation(DecodedImage image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const unsigned ch = channel_count(image.type);
    const bool wide = is_16_bit(image.type);
    if (orientation <= 4) {
        if (wide) {
            flip_in_place(image.samples16.data(), image.width, image.height, ch, orientation);
        } else {
            flip_in_place(image.samples8.data(), image.width, image.height, ch, orientation);
        }
        return image;
    }
    DecodedImage out = DecodedImage::allocate(image.height, image.width, image.type);
    if (wide) {
        transpose_into(image.samples16.data(), out.samples16.data(), image.width, image.height, ch, orientation);
    } else {
        transpose_into(image.samples8.data(), out.samples8.data(), image.width, image.height, ch, orientation);
    }
    return out;
}

}  // namespace orlinex::image::detail
