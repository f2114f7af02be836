// Small image files written by the tests themselves, so that every fixture
// shows exactly the property a test is about.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orlinex::image::testing {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// PNG, written chunk by chunk with zlib so that headers can be anything.
struct PngSpec {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    std::vector<std::uint16_t> samples;  // width × height × channels, at bit_depth
    std::vector<Rgb> palette;
    Bytes trns;  // raw tRNS payload
    Bytes exif;  // raw eXIf payload
    bool interlaced = false;
};
Bytes png_file(const PngSpec& spec);
// A PNG whose IHDR announces width × height but whose IDAT holds only
// `raw_rows` bytes of zeros (deflated).
Bytes png_header_file(std::uint32_t width, std::uint32_t height, int color_type, int bit_depth,
                      std::size_t raw_bytes = 64);

// JPEG through TurboJPEG. `pixels` has 1 (grey), 3 (RGB) or 4 (CMYK, inverted
// as libjpeg stores it) bytes per pixel.
enum class JpegKind { grey, rgb, cmyk };
Bytes jpeg_file(const Bytes& pixels, int width, int height, JpegKind kind, int quality = 95);
// The JPEG with an EXIF APP1 segment carrying `orientation` inserted after SOI.
Bytes with_exif_app1(const Bytes& jpeg, int orientation, bool big_endian = true);

// A TIFF structure holding one orientation tag, as EXIF blocks do.
Bytes exif_tiff(int orientation, bool big_endian = true);

// GIF through giflib's encoder.
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes indices;  // width × height palette indices
    int transparent = -1;
    bool interlaced = false;
};
Bytes gif_file(int screen_width, int screen_height, const std::vector<Rgb>& palette,
               const std::vector<GifFrame>& frames);

// WebP through libwebp.
Bytes webp_lossless_rgba(const Bytes& rgba, int width, int height);
Bytes webp_lossy_rgb(const Bytes& rgb, int width, int height, float quality = 90);
// An animation of full-canvas RGBA frames, encoded losslessly.
Bytes webp_animation(const std::vector<Bytes>& frames, int width, int height);
// The still WebP wrapped in an extended file with an EXIF chunk.
Bytes webp_with_exif(const Bytes& webp, const Bytes& exif);

// `count` pixels of one colour, repeated.
Bytes filled(std::size_t count, std::initializer_list<std::uint8_t> pixel);

}  // namespace orlinex::image::testing
