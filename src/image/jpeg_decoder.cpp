// JPEG through TurboJPEG, whose calls return error codes rather than jumping
// out of the library, so that no C++ frame is ever skipped.
#include <turbojpeg.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

using TurboHandle = Handle<void, tjDestroy>;

// What the markers before the first scan tell: the orientation of an EXIF
// APP1 segment, whether the frame is progressive, and where the pieces of an
// embedded colour profile are.
struct MarkerInfo {
    int orientation = 1;
    bool progressive = false;
    bool seen_exif = false;
    std::span<const std::uint8_t> exif;  // the first EXIF APP1 segment, "Exif\0\0" included
    std::vector<IccSegment> icc;         // the APP2 "ICC_PROFILE" segments, in file order
};

MarkerInfo scan_markers(std::span<const std::uint8_t> d) {
    MarkerInfo info;
    std::size_t pos = 2;  // after SOI
    while (pos + 4 <= d.size()) {
        if (d[pos] != 0xFF) break;
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
        const std::size_t length = std::size_t(d[pos + 2]) << 8 | d[pos + 3];
        if (length < 2) break;
        const std::size_t end = std::min(d.size(), pos + 2 + length);
        const auto segment = d.subspan(pos + 4, end - (pos + 4));
        static constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && !info.seen_exif && segment.size() >= 6 && std::memcmp(segment.data(), kExif, 6) == 0) {
            info.seen_exif = true;
            info.exif = segment;
            info.orientation = exif_orientation(segment);
        }
        static constexpr std::uint8_t kIcc[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        if (marker == 0xE2 && segment.size() >= 14 && std::memcmp(segment.data(), kIcc, 12) == 0) {
            info.icc.push_back({segment[12], segment[13], segment.subspan(14)});
        }
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) info.progressive = true;
        pos += 2 + length;
    }
    return info;
}

}  // namespace

std::span<const std::uint8_t> jpeg_exif(std::span<const std::uint8_t> data) {
    return scan_markers(data).exif;
}

namespace {

// Sorts libjpeg's messages into the decode error texts. The messages come
// from libjpeg's fixed message table, so their openings are stable.
Error turbo_failure(tjhandle handle) {
    const std::string message = tjGetErrorStr2(handle);
    if (message.find("Premature end of JPEG file") != std::string::npos) return fail(std::string(kUnexpectedEnd));
    if (message.rfind("Maximum supported image dimension", 0) == 0) return fail(std::string(kImageSizeExceedsLimit));
    constexpr std::string_view kUnsupported = "Unsupported ";
    if (message.rfind(kUnsupported, 0) == 0) {
        return unsupported_feature(ImageFormat::Jpeg, std::string_view(message).substr(kUnsupported.size()));
    }
    return format_error(ImageFormat::Jpeg, message);
}

// Whether a failed decompression only warned about damage that libjpeg
// mended while writing every row (a few stray bytes before a marker, a bad
// code in one block). TurboJPEG reports a fatal error that follows such a
// warning as a warning too, with the fatal error's message, so the last
// message must itself be one of libjpeg's warnings. Missing data is never
// mended: the rows past the end are not the file's.
bool only_recoverable_warning(tjhandle handle) {
    if (tjGetErrorCode(handle) != TJERR_WARNING) return false;
    const std::string_view message = tjGetErrorStr2(handle);
    static constexpr std::string_view kWarnings[] = {
        "Corrupt JPEG data: ",
        "Warning: unknown JFIF revision number",
        "Unknown Adobe color transform code",
        "Inconsistent progression sequence",
        "Invalid SOS parameters for sequential JPEG",
    };
    for (const auto& warning : kWarnings) {
        if (message.starts_with(warning)) return true;
    }
    return false;
}

// Inverted (Adobe) CMYK, as libjpeg stores it, to RGB or opaque RGBA
// (`channels` 3 or 4): each colour channel is scaled by the key channel.
void invert_cmyk(const std::uint8_t* cmyk, std::uint8_t* out, std::size_t pixels, unsigned channels) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, out += channels) {
        const unsigned k = cmyk[3];
        out[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
        if (channels == 4) out[3] = 255;
    }
}

}  // namespace

std::vector<std::uint8_t> jpeg_profile(std::span<const std::uint8_t> data, Budget& budget) {
    return assemble_icc_segments(scan_markers(data).icc, budget);
}

Result<Decoded> decode_jpeg(std::span<const std::uint8_t> data, Budget& budget, const Request& request) {
    TurboHandle handle(tjInitDecompress());
    if (!handle) return fail(std::string(kMemoryLimitExceeded));

    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height, &subsampling, &colorspace) != 0) {
        return turbo_failure(handle.get());
    }
    if (width <= 0 || height <= 0) return format_error(ImageFormat::Jpeg, "invalid image dimensions");
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const bool grey = colorspace == TJCS_GRAY;
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const MarkerInfo markers = scan_markers(data);
    Decoded decoded;
    decoded.space = grey ? ColourSpace::grey : ColourSpace::rgb;
    if (request.profile) decoded.icc = assemble_icc_segments(markers.icc, budget);
    // A CMYK file is always converted from its own array, so it may take RGBA.
    const bool rgba = request.rgba8_for(w, h) && (cmyk || !converts(decoded.icc, decoded.space));
    // Where the caller takes RGB as well, the always opaque alpha is left out.
    const bool rgb = rgba && !cmyk && request.opaque_rgb8_for(w, h);

    const DecodedPixelType type = rgb    ? DecodedPixelType::rgb8
                                  : rgba ? DecodedPixelType::rgba8
                                  : grey ? DecodedPixelType::grey8
                                         : DecodedPixelType::rgb8;
    auto image = allocate_within(budget, w, h, type);
    if (!image) return std::move(image).take_error();
    // A progressive file keeps every DCT coefficient (two bytes each) until
    // its last scan; CMYK goes through a four-channel array of our own.
    const std::uint64_t padded = std::uint64_t(w + 16) * (h + 16);
    const std::uint64_t coefficients = markers.progressive ? padded * (grey ? 1 : 4) * 2 : 0;
    const std::uint64_t cmyk_bytes = cmyk ? std::uint64_t(w) * h * 4 : 0;
    if (!budget.take(coefficients + cmyk_bytes)) return fail(std::string(kMemoryLimitExceeded));

    // A progressive file with hundreds of scans is refused rather than decoded
    // for minutes.
    const int flags = TJFLAG_LIMITSCANS;
    SampleArray<std::uint8_t> cmyk_samples;
    std::uint8_t* target = image->samples8.data();
    // libjpeg-turbo writes RGB and RGBA (grey replicated, alpha opaque) itself.
    int pixel_format = rgb ? TJPF_RGB : rgba ? TJPF_RGBA : grey ? TJPF_GRAY : TJPF_RGB;
    if (cmyk) {
        cmyk_samples = SampleArray<std::uint8_t>::uninitialised(std::size_t(w) * h * 4);
        target = cmyk_samples.data();
        pixel_format = TJPF_CMYK;
    }
    if (tjDecompress2(handle.get(), data.data(), data.size(), target, width, 0, height, pixel_format, flags) != 0 &&
        !only_recoverable_warning(handle.get())) {
        return turbo_failure(handle.get());
    }
    if (cmyk) {
        // The file's own CMYK profile where it has a usable one, the plain
        // inversion otherwise.
        if (!cmyk_to_srgb(decoded.icc, cmyk_samples.data(), *image, request.spare_processors)) {
            invert_cmyk(cmyk_samples.data(), image->samples8.data(), std::size_t(w) * h, channel_count(type));
        }
        decoded.icc.clear();
    }
    decoded.image = std::move(*image);
    decoded.orientation = markers.orientation;
    return decoded;
}

}  // namespace orlinex::image::detail
