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
    Bytes trns;         // raw tRNS payload
    Bytes exif;         // raw eXIf payload
    Bytes iccp;         // raw iCCP payload (name, method, deflated profile), for damaged ones
    bool srgb = false;  // an sRGB chunk
    bool interlaced = false;
};
Bytes png_file(const PngSpec& spec);
// The 8- or 16-bit image of `spec` written by libspng's encoder with `icc` as
// its iCCP profile.
Bytes png_with_profile(const PngSpec& spec, const Bytes& icc);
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
// The JPEG with segments of `marker` (0xE1 for APP1 …) carrying `payloads`,
// in that order, inserted after SOI.
Bytes with_segments(const Bytes& jpeg, std::uint8_t marker, const std::vector<Bytes>& payloads);
// The payloads of the APP2 "ICC_PROFILE" segments that carry `icc` in pieces
// of at most `piece` bytes, numbered from 1 in order.
std::vector<Bytes> icc_segments(const Bytes& icc, std::size_t piece = 65519);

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
// The still WebP wrapped by libwebpmux in an extended file with an EXIF or
// ICCP chunk.
Bytes webp_with_exif(const Bytes& webp, const Bytes& exif);
Bytes webp_with_chunk(const Bytes& webp, const char* fourcc, const Bytes& payload);

// Colour profiles built with Little CMS's own constructors from the public
// primaries, white points and transfer curves of each space, saved as ICC.
enum class RgbSpace { srgb, display_p3, adobe_rgb, prophoto };
Bytes rgb_profile(RgbSpace space);
// sRGB as cameras and editors write it: a version 2 profile with tabulated
// (1024-entry) curves.
Bytes tabulated_srgb_profile();
// A grey profile with a pure power curve, or with sRGB's curve.
Bytes grey_profile(double gamma);
Bytes grey_srgb_profile();
// A CMYK profile (table based, Lab connection) of a simple ink model, with
// one perceptual table from device to Lab.
Bytes cmyk_profile();

// `count` pixels of one colour, repeated.
Bytes filled(std::size_t count, std::initializer_list<std::uint8_t> pixel);

}  // namespace orlinex::image::testing
