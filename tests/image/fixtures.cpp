#include "fixtures.h"

#include <gif_lib.h>
#include <lcms2.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orlinex::image::testing {
namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& payload) {
    put_be32(out, static_cast<std::uint32_t>(payload.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

Bytes deflate_bytes(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), 9) != Z_OK) throw std::runtime_error("deflate");
    out.resize(size);
    return out;
}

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
        default:
            return 1;
    }
}

// One filtered scanline (filter type 0) of the given pixels, packed MSB first.
void put_row(Bytes& raw, const PngSpec& s, const std::vector<std::uint32_t>& pixels) {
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
                acc = acc << s.bit_depth | v;
                bits += s.bit_depth;
                if (bits == 8) {
                    raw.push_back(static_cast<std::uint8_t>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    if (bits != 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
}

struct GifSink {
    Bytes bytes;
};
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    return n;
}

Bytes from_webp_data(WebPData& data) {
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

}  // namespace

Bytes png_file(const PngSpec& s) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(out, "IHDR", ihdr(s.width, s.height, s.color_type, s.bit_depth, s.interlaced));
    if (!s.palette.empty()) {
        Bytes plte;
        for (const auto& c : s.palette) plte.insert(plte.end(), c.begin(), c.end());
        put_chunk(out, "PLTE", plte);
    }
    if (!s.trns.empty()) put_chunk(out, "tRNS", s.trns);
    if (!s.exif.empty()) put_chunk(out, "eXIf", s.exif);
    if (!s.iccp.empty()) put_chunk(out, "iCCP", s.iccp);
    if (s.srgb) put_chunk(out, "sRGB", {0});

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
        for (const auto& p : kPass) {
            for (std::uint32_t y = p[1]; y < s.height; y += p[3]) {
                row.clear();
                for (std::uint32_t x = p[0]; x < s.width; x += p[2]) row.push_back(y * s.width + x);
                if (!row.empty()) put_row(raw, s, row);
            }
        }
    }
    put_chunk(out, "IDAT", deflate_bytes(raw));
    put_chunk(out, "IEND", {});
    return out;
}

Bytes png_header_file(std::uint32_t w, std::uint32_t h, int color_type, int depth, std::size_t raw_bytes) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(out, "IHDR", ihdr(w, h, color_type, depth, false));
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
    const int subsamp = kind == JpegKind::grey ? TJSAMP_GRAY : TJSAMP_444;
    const int rc = tjCompress2(tj, pixels.data(), width, 0, height, format, &buf, &size, subsamp, quality, 0);
    Bytes out;
    if (rc == 0) out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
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
    u16(t, static_cast<unsigned>(orientation));
    u16(t, 0);
    u32(t, 0);
    return t;
}

Bytes with_exif_app1(const Bytes& jpeg, int orientation, bool big_endian) {
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = exif_tiff(orientation, big_endian);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return with_segments(jpeg, 0xE1, {payload});
}

Bytes with_segments(const Bytes& jpeg, std::uint8_t marker, const std::vector<Bytes>& payloads) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& payload : payloads) {
        const std::size_t len = payload.size() + 2;
        out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

std::vector<Bytes> icc_segments(const Bytes& icc, std::size_t piece) {
    const std::size_t count = (icc.size() + piece - 1) / piece;
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        p.push_back(static_cast<std::uint8_t>(i + 1));
        p.push_back(static_cast<std::uint8_t>(count));
        const auto from = icc.begin() + std::ptrdiff_t(i * piece);
        p.insert(p.end(), from, from + std::ptrdiff_t(std::min(piece, icc.size() - i * piece)));
        out.push_back(std::move(p));
    }
    return out;
}

Bytes gif_file(int sw, int sh, const std::vector<Rgb>& palette, const std::vector<GifFrame>& frames) {
    GifSink sink;
    int error = 0;
    GifFileType* gif = EGifOpen(&sink, gif_write, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen");
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colors;
    for (const auto& c : palette) colors.push_back(GifColorType{c[0], c[1], c[2]});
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
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK;
        std::vector<int> order;
        if (f.interlaced) {
            for (int pass = 0; pass < 4; ++pass) {
                static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
                for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) {
            Bytes line(f.indices.begin() + std::ptrdiff_t(y) * f.width,
                       f.indices.begin() + std::ptrdiff_t(y + 1) * f.width);
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("giflib encoder");
    return sink.bytes;
}

Bytes webp_lossless_rgba(const Bytes& rgba, int width, int height) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    Bytes result(out, out + n);
    WebPFree(out);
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
    config.exact = 1;
    int timestamp = 0;
    bool ok = enc != nullptr;
    for (const auto& rgba : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = width;
        pic.height = height;
        ok = ok && WebPPictureImportRGBA(&pic, rgba.data(), width * 4);
        ok = ok && WebPAnimEncoderAdd(enc, &pic, timestamp, &config);
        WebPPictureFree(&pic);
        timestamp += 100;
    }
    ok = ok && WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAssemble(enc, &data);
    WebPAnimEncoderDelete(enc);
    if (!ok) throw std::runtime_error("WebPAnimEncoder");
    return from_webp_data(data);
}

Bytes webp_with_exif(const Bytes& webp, const Bytes& exif) {
    return webp_with_chunk(webp, "EXIF", exif);
}

Bytes webp_with_chunk(const Bytes& webp, const char* fourcc, const Bytes& payload) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{webp.data(), webp.size()};
    const WebPData chunk{payload.data(), payload.size()};
    WebPData out;
    WebPDataInit(&out);
    const bool ok = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
                    WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) throw std::runtime_error("WebPMux");
    return from_webp_data(out);
}

Bytes png_with_profile(const PngSpec& spec, const Bytes& icc) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = spec.width;
    header.height = spec.height;
    header.bit_depth = static_cast<std::uint8_t>(spec.bit_depth);
    header.color_type = static_cast<std::uint8_t>(spec.color_type);
    spng_iccp iccp{};
    std::strcpy(iccp.profile_name, "fixture");
    iccp.profile_len = icc.size();
    iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(icc.data()));
    // The encoder takes 16-bit samples in the machine's byte order.
    Bytes image;
    for (std::uint16_t v : spec.samples) {
        if (spec.bit_depth == 16) {
            image.insert(image.end(), reinterpret_cast<const std::uint8_t*>(&v),
                         reinterpret_cast<const std::uint8_t*>(&v) + 2);
        } else {
            image.push_back(static_cast<std::uint8_t>(v));
        }
    }
    int rc = spng_set_ihdr(ctx, &header);
    if (rc == 0) rc = spng_set_iccp(ctx, &iccp);
    if (rc == 0) rc = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    Bytes out;
    if (rc == 0) {
        std::size_t len = 0;
        int error = 0;
        auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &len, &error));
        if (buffer != nullptr) out.assign(buffer, buffer + len);
        std::free(buffer);
    }
    spng_ctx_free(ctx);
    if (out.empty()) throw std::runtime_error("libspng encoder");
    return out;
}

namespace {

Bytes saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    Bytes out;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size)) {
        out.resize(size);
        if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
    }
    if (profile != nullptr) cmsCloseProfile(profile);
    if (out.empty()) throw std::runtime_error("lcms2 profile");
    // The header's creation time is zeroed so that a fixture is the same
    // bytes on every run.
    std::fill(out.begin() + 24, out.begin() + 36, std::uint8_t{0});
    return out;
}

void describe(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

cmsToneCurve* srgb_curve() {
    const cmsFloat64Number params[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

Bytes rgb_profile_of(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* name,
                     double version) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile != nullptr) {
        describe(profile, name);
        cmsSetProfileVersion(profile, version);
    }
    return saved(profile);
}

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyY kD50 = {0.3457, 0.3585, 1.0};

}  // namespace

Bytes rgb_profile(RgbSpace space) {
    switch (space) {
        case RgbSpace::srgb:
            return rgb_profile_of(kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, srgb_curve(), "sRGB", 4.3);
        case RgbSpace::display_p3:
            return rgb_profile_of(kD65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, srgb_curve(),
                                  "Display P3", 4.3);
        case RgbSpace::adobe_rgb:
            return rgb_profile_of(kD65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}},
                                  cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)", 2.1);
        case RgbSpace::prophoto:
            return rgb_profile_of(kD50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}},
                                  cmsBuildGamma(nullptr, 1.8), "ProPhoto RGB", 2.1);
    }
    throw std::runtime_error("space");
}

Bytes tabulated_srgb_profile() {
    std::vector<cmsUInt16Number> table(1024);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double v = double(i) / (table.size() - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = static_cast<cmsUInt16Number>(std::lround(linear * 65535));
    }
    return rgb_profile_of(
        kD65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}},
        cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data()),
        "sRGB IEC61966-2.1", 2.1);
}

Bytes grey_profile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(&kD65, curve);
    cmsFreeToneCurve(curve);
    return saved(profile);
}

Bytes grey_srgb_profile() {
    cmsToneCurve* curve = srgb_curve();
    cmsHPROFILE profile = cmsCreateGrayProfile(&kD65, curve);
    cmsFreeToneCurve(curve);
    return saved(profile);
}

namespace {

// Device CMYK (0 to 1 of ink) to Lab: each ink takes away its complement,
// black darkens everything, and a little dot gain on top.
int sample_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    double ink[4];
    for (int i = 0; i < 4; ++i) ink[i] = std::pow(in[i] / 65535.0, 0.9);
    cmsCIEXYZ xyz;
    const double r = (1 - ink[0]) * (1 - ink[3]), g = (1 - ink[1]) * (1 - ink[3]), b = (1 - ink[2]) * (1 - ink[3]);
    // Linear RGB of the paper to XYZ (D50), so that blank paper is white.
    xyz.X = 0.4361 * r + 0.3851 * g + 0.1431 * b;
    xyz.Y = 0.2225 * r + 0.7169 * g + 0.0606 * b;
    xyz.Z = 0.0139 * r + 0.0971 * g + 0.7141 * b;
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

}  // namespace

Bytes cmyk_profile() {
    // Version 2, whose 16-bit table type holds a pipeline of one table.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    describe(profile, "Fixture CMYK");
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, sample_cmyk, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, clut);
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return saved(profile);
}

Bytes filled(std::size_t count, std::initializer_list<std::uint8_t> pixel) {
    Bytes out;
    out.reserve(count * pixel.size());
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

}  // namespace orlinex::image::testing
