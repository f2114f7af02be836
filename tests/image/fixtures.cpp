/*
 * Makes the image files that the tests decode, using zlib, TurboJPEG, giflib and libwebp. PNG
 * files are put together chunk by chunk so that headers can claim sizes and depths an ordinary
 * encoder would refuse; the other formats come from their libraries. Library objects and buffers
 * are released before an error is thrown, and a failed encode throws std::runtime_error, so a test
 * does not go on with a broken file. The finished bytes are returned as plain vectors that owe
 * nothing to the library that made them.
 */
#include "fixtures.h"

#include <gif_lib.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace orlinex::image::testing {
namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    // The counter is signed so that the loop can end at -8. 0x01020304 is written as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& payload) {
    put_be32(out, static_cast<std::uint32_t>(payload.size()));
    // Taken after the length is written, because a PNG checksum covers the type and the payload
    // but not the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

Bytes deflate_bytes(const Bytes& raw) {
    // Holds the worst-case size at first; compress2 replaces it with the real one, and the buffer
    // is then cut to that.
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), 9) != Z_OK) throw std::runtime_error("deflate");
    out.resize(size);
    return out;
}

// Nothing is validated, so that tests can ask for a zero width or a depth the colour type does not
// allow. The payload is always 13 bytes.
Bytes ihdr(std::uint32_t w, std::uint32_t h, int color_type, int depth, bool interlaced) {
    Bytes p;
    put_be32(p, w);
    put_be32(p, h);
    p.push_back(static_cast<std::uint8_t>(depth));
    p.push_back(static_cast<std::uint8_t>(color_type));
    p.push_back(0);
    p.push_back(0);
    p.push_back(interlaced ? 1 : 0);
    return p;
}

int png_channels(int color_type) {
    switch (color_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        // Grey and palette images both store one sample per pixel.
        default:
            return 1;
    }
}

// One filtered scanline (filter type 0) of the given pixels, packed MSB first.
void put_row(Bytes& raw, const PngSpec& s, const std::vector<std::uint32_t>& pixels) {
    // The pixels argument holds positions in the image, not colours; each one is multiplied by the
    // channel count to find its samples.
    const int ch = png_channels(s.color_type);
    raw.push_back(0);
    unsigned acc = 0;
    int bits = 0;
    for (std::uint32_t px : pixels) {
        for (int c = 0; c < ch; ++c) {
            const std::uint16_t v = s.samples[std::size_t(px) * ch + c];
            if (s.bit_depth == 16) {
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v));
            } else if (s.bit_depth == 8) {
                raw.push_back(static_cast<std::uint8_t>(v));
            } else {
                // Samples gather from the high end. For two 2-bit samples 1 and 3 the value
                // becomes 1, then 1 * 4 + 3 = 7, with four bits used. A sample must fit in its
                // depth, or it would spill into the one before.
                acc = acc << s.bit_depth | v;
                bits += s.bit_depth;
                // Depths 1, 2 and 4 all divide 8, so the count hits 8 exactly and no sample is
                // split between bytes.
                if (bits == 8) {
                    raw.push_back(static_cast<std::uint8_t>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    // Each row must end on a byte boundary. The 7 from four used bits is moved up to 0x70, which
    // leaves the unused low bits zero.
    if (bits != 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
}

struct GifSink {
    Bytes bytes;
};
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    // UserData is the pointer handed to EGifOpen, so the sink must live until the file is closed.
    auto* sink = static_cast<GifSink*>(gif->UserData);
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    // giflib takes any other count as a failed write.
    return n;
}

Bytes from_webp_data(WebPData& data) {
    Bytes out(data.bytes, data.bytes + data.size);
    // The library owns this memory, so it is copied first and then released; the caller's WebPData
    // is empty afterwards.
    WebPDataClear(&data);
    return out;
}

}  // namespace

Bytes png_file(const PngSpec& s) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(out, "IHDR", ihdr(s.width, s.height, s.color_type, s.bit_depth, s.interlaced));
    // Chunk order matters in PNG: the palette has to come before tRNS, and both before the image
    // data.
    if (!s.palette.empty()) {
        Bytes plte;
        for (const auto& c : s.palette) plte.insert(plte.end(), c.begin(), c.end());
        put_chunk(out, "PLTE", plte);
    }
    if (!s.trns.empty()) put_chunk(out, "tRNS", s.trns);
    if (!s.exif.empty()) put_chunk(out, "eXIf", s.exif);

    Bytes raw;
    std::vector<std::uint32_t> row;
    if (!s.interlaced) {
        for (std::uint32_t y = 0; y < s.height; ++y) {
            row.clear();
            for (std::uint32_t x = 0; x < s.width; ++x) row.push_back(y * s.width + x);
            put_row(raw, s, row);
        }
    } else {
        // Adam7: seven passes over sub-grids, each a small image of its own.
        static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        // Each entry is first column, first row, column step, row step. In an image 11 wide, pass
        // one takes columns 0 and 8 and pass two only column 4.
        for (const auto& p : kPass) {
            for (std::uint32_t y = p[1]; y < s.height; y += p[3]) {
                row.clear();
                for (std::uint32_t x = p[0]; x < s.width; x += p[2]) row.push_back(y * s.width + x);
                // A pass without columns stores nothing, not even a filter byte. In an image one
                // pixel wide, pass two starts at column 4 and is skipped whole.
                if (!row.empty()) put_row(raw, s, row);
            }
        }
    }
    put_chunk(out, "IDAT", deflate_bytes(raw));
    put_chunk(out, "IEND", {});
    return out;
}

// The data is raw_bytes zeros, however large the claimed image is. Zeros deflate so well that
// 4,000,000 of them take only a few KB.
Bytes png_header_file(std::uint32_t w, std::uint32_t h, int color_type, int depth, std::size_t raw_bytes) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(out, "IHDR", ihdr(w, h, color_type, depth, false));
    // Colour type 3 is not valid without a palette, so a single black entry is supplied.
    if (color_type == 3) put_chunk(out, "PLTE", {0, 0, 0});
    put_chunk(out, "IDAT", deflate_bytes(Bytes(raw_bytes, 0)));
    put_chunk(out, "IEND", {});
    return out;
}

Bytes jpeg_file(const Bytes& pixels, int width, int height, JpegKind kind, int quality) {
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int format = kind == JpegKind::grey ? TJPF_GRAY : kind == JpegKind::cmyk ? TJPF_CMYK : TJPF_RGB;
    // Colour is kept at full resolution, so chroma is not averaged between neighbouring pixels.
    const int subsamp = kind == JpegKind::grey ? TJSAMP_GRAY : TJSAMP_444;
    // Pitch 0 means rows without padding. With a null buffer, TurboJPEG allocates the output
    // itself, so it has to be freed with tjFree.
    const int rc = tjCompress2(tj, pixels.data(), width, 0, height, format, &buf, &size, subsamp, quality, 0);
    Bytes out;
    if (rc == 0) out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    // Thrown only after the buffer and the handle are released.
    if (rc != 0) throw std::runtime_error("tjCompress2");
    return out;
}

Bytes exif_tiff(int orientation, bool big) {
    auto u16 = [big](Bytes& b, unsigned v) {
        if (big) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    // The order of the two halves changes along with the bytes inside them: 8 is written 00 00 00
    // 08 or 08 00 00 00.
    auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes t = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    // The first directory begins right behind this 8-byte header.
    u32(t, 8);
    // IFD0 with a second, unrelated tag first, so that the reader must walk it.
    u16(t, 2);
    u16(t, 0x010F);  // Make, ASCII, 4 bytes inline
    u16(t, 2);
    u32(t, 4);
    t.insert(t.end(), {'t', 'e', 's', 0});
    u16(t, 0x0112);
    u16(t, 3);
    u32(t, 1);
    // A 16-bit value fills the first two bytes of the four-byte field in either byte order; the
    // zero after it is padding.
    u16(t, static_cast<unsigned>(orientation));
    u16(t, 0);
    // A next-directory offset of 0 ends the list.
    u32(t, 0);
    return t;
}

Bytes with_exif_app1(const Bytes& jpeg, int orientation, bool big_endian) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = exif_tiff(orientation, big_endian);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // The new segment goes directly behind the two-byte start marker, ahead of the segments the
    // encoder wrote.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // The length field counts its own two bytes: 6 for the Exif prefix, 38 for the TIFF block and
    // 2 make 46.
    const std::size_t len = payload.size() + 2;
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes gif_file(int sw, int sh, const std::vector<Rgb>& palette, const std::vector<GifFrame>& frames) {
    GifSink sink;
    int error = 0;
    GifFileType* gif = EGifOpen(&sink, gif_write, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen");
    // Selects version 89a, which the graphics control extension requires.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colors;
    for (const auto& c : palette) colors.push_back(GifColorType{c[0], c[1], c[2]});
    // giflib accepts only colour tables whose size is a power of two, so shorter palettes are
    // filled up with black. One colour becomes 2 entries and three become 4.
    int size = 2;
    while (size < int(colors.size())) size *= 2;
    colors.resize(size, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(size, colors.data());
    bool ok = EGifPutScreenDesc(gif, sw, sh, 8, 0, map) == GIF_OK;
    for (const auto& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension(&gcb, ext);
        // Written for every frame, transparent or not. GIF tests that patch bytes at computed
        // offsets rely on these 8 bytes being there.
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK;
        std::vector<int> order;
        if (f.interlaced) {
            for (int pass = 0; pass < 4; ++pass) {
                // Interlaced GIF stores rows 0, 8, 16 and so on, then 4, 12, then 2, 6, 10, and
                // last the odd rows.
                static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
                for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            // A copy of the row, as EGifPutLine takes a pointer it may write through.
            Bytes line(f.indices.begin() + std::ptrdiff_t(y) * f.width,
                       f.indices.begin() + std::ptrdiff_t(y + 1) * f.width);
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    // The close call stands first so that it runs even after an earlier failure; with ok in front
    // it would be skipped and the handle leaked.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // giflib keeps its own copy of the colour map, so this one must be freed here.
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("giflib encoder");
    return sink.bytes;
}

Bytes webp_lossless_rgba(const Bytes& rgba, int width, int height) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    Bytes result(out, out + n);
    WebPFree(out);
    // A size of 0 is the encoder's only sign of failure. It is checked after the free, when the
    // result is merely empty.
    if (n == 0) throw std::runtime_error("WebPEncodeLosslessRGBA");
    return result;
}

Bytes webp_lossy_rgb(const Bytes& rgb, int width, int height, float quality) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeRGB(rgb.data(), width, height, width * 3, quality, &out);
    Bytes result(out, out + n);
    WebPFree(out);
    if (n == 0) throw std::runtime_error("WebPEncodeRGB");
    return result;
}

Bytes webp_animation(const std::vector<Bytes>& frames, int width, int height) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Without this, libwebp may change the colour of fully transparent pixels, and a
    // sample-by-sample comparison could fail.
    config.exact = 1;
    int timestamp = 0;
    bool ok = enc != nullptr;
    for (const auto& rgba : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        // Lossless encoding works on ARGB pixels, so this is set before the import.
        pic.use_argb = 1;
        pic.width = width;
        pic.height = height;
        ok = ok && WebPPictureImportRGBA(&pic, rgba.data(), width * 4);
        ok = ok && WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    // A null frame marks the end of the animation and so gives the last frame its duration. Two
    // frames start at 0 and 100 ms and end at 200.
    ok = ok && WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAssemble(enc, &data);
    // The assembled data does not depend on the encoder, which can be deleted before the result is
    // checked.
    WebPAnimEncoderDelete(enc);
    if (!ok) throw std::runtime_error("WebPAnimEncoder");
    return from_webp_data(data);
}

Bytes webp_with_exif(const Bytes& webp, const Bytes& exif) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{webp.data(), webp.size()};
    const WebPData chunk{exif.data(), exif.size()};
    WebPData out;
    WebPDataInit(&out);
    // The 1 asks the mux to copy its input. The calls run in order and stop at the first failure,
    // and the mux is deleted either way.
    const bool ok = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
                    WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) throw std::runtime_error("WebPMux");
    return from_webp_data(out);
}

// Repeats one pixel count times: filled(2, {1, 2, 3}) gives 1, 2, 3, 1, 2, 3. The count is in
// pixels, not bytes.
Bytes filled(std::size_t count, std::initializer_list<std::uint8_t> pixel) {
    Bytes out;
    out.reserve(count * pixel.size());
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

}  // namespace orlinex::image::testing
