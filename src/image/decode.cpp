/*
 * Turns the bytes of one image file into an upright picture and, on request, that picture into
 * 8-bit RGBA. decode_image picks a decoder by the file's first bytes, hands it a budget and a
 * request built from the options, has the pixels converted to sRGB when a profile came back, and
 * turns the picture last. The decoder and the colour conversion draw on the same budget, so what
 * the first takes is gone for the second. allocate_within charges that budget before it allocates,
 * while DecodedImage::allocate charges nothing.
 */
#include "image/decode.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image/decoders.h"
#include "image/limits.h"

namespace orlinex::image {
namespace {

// One signature: bytes at the very start of the file; -1 matches any byte.
struct Signature {
    ImageFormat format;
    // Held as int so that the wildcard -1 stays apart from the byte values 0 to 255. Entries past
    // `length` are zero-filled and not compared.
    std::array<int, 12> bytes;
    std::size_t length;
};

constexpr int A = -1;  // any byte

// Tried in this order; the first match wins.
constexpr Signature kSignatures[] = {
    {ImageFormat::Png, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8},
    {ImageFormat::Jpeg, {0xFF, 0xD8, 0xFF}, 3},
    {ImageFormat::Gif, {'G', 'I', 'F', '8', '9', 'a'}, 6},
    {ImageFormat::Gif, {'G', 'I', 'F', '8', '7', 'a'}, 6},
    {ImageFormat::WebP, {'R', 'I', 'F', 'F', A, A, A, A, 'W', 'E', 'B', 'P'}, 12},
    {ImageFormat::Tiff, {'M', 'M', 0x00, 0x2A}, 4},
    {ImageFormat::Tiff, {'I', 'I', 0x2A, 0x00}, 4},
    {ImageFormat::Dds, {'D', 'D', 'S', ' '}, 4},
    {ImageFormat::Bmp, {'B', 'M'}, 2},
    {ImageFormat::Ico, {0x00, 0x00, 0x01, 0x00}, 4},
    {ImageFormat::Hdr, {'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E'}, 10},
    {ImageFormat::OpenExr, {0x76, 0x2F, 0x31, 0x01}, 4},
    {ImageFormat::Qoi, {'q', 'o', 'i', 'f'}, 4},
    {ImageFormat::Pnm, {'P', '1'}, 2},
    {ImageFormat::Pnm, {'P', '2'}, 2},
    {ImageFormat::Pnm, {'P', '3'}, 2},
    {ImageFormat::Pnm, {'P', '4'}, 2},
    {ImageFormat::Pnm, {'P', '5'}, 2},
    {ImageFormat::Pnm, {'P', '6'}, 2},
    {ImageFormat::Pnm, {'P', '7'}, 2},
    {ImageFormat::Farbfeld, {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'}, 8},
};

// An ISO BMFF file opens with its ftyp box, whose major brand says what it
// holds: still images and sequences coded in HEVC (and the brands that only
// say "HEIF"), or in AV1.
std::optional<ImageFormat> ftyp_format(std::span<const std::uint8_t> head) {
    // The first four bytes are the box size, which is not checked. The length test comes first
    // because the brand is read from bytes 8 to 11.
    if (head.size() < 12 || std::memcmp(&head[4], "ftyp", 4) != 0) return std::nullopt;
    const std::string_view brand(reinterpret_cast<const char*>(&head[8]), 4);
    for (const std::string_view heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
        if (brand == heif) return ImageFormat::Heif;
    }
    if (brand == "avif" || brand == "avis") return ImageFormat::Avif;
    // Other major brands give no answer here, and detect_format goes on to the signature table.
    // The compatible brands that follow in the box are not consulted.
    return std::nullopt;
}

bool matches(const Signature& sig, std::span<const std::uint8_t> head) {
    // A file shorter than the signature cannot match, and this test keeps the loop inside `head`.
    if (head.size() < sig.length) return false;
    for (std::size_t i = 0; i < sig.length; ++i) {
        if (sig.bytes[i] != A && sig.bytes[i] != head[i]) return false;
    }
    return true;
}

// The 16-bit to 8-bit reduction, v × 255 / 65535 to the nearest integer.
inline std::uint8_t reduce(std::uint16_t v) {
    // 65535 / 255 is exactly 257, so dividing by 257 after adding half of it rounds to nearest:
    // 128 gives 256 / 257 = 0, 129 gives 257 / 257 = 1, and 65535 gives 255.
    return static_cast<std::uint8_t>((v + 128u) / 257u);
}

}  // namespace

// These words go into the error texts built below, so changing one changes what callers see. A
// value outside the enum gives an empty word.
std::string_view format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "Png";
        case ImageFormat::Jpeg:
            return "Jpeg";
        case ImageFormat::Gif:
            return "Gif";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Tiff:
            return "Tiff";
        case ImageFormat::Dds:
            return "Dds";
        case ImageFormat::Bmp:
            return "Bmp";
        case ImageFormat::Ico:
            return "Ico";
        case ImageFormat::Hdr:
            return "Hdr";
        case ImageFormat::Avif:
            return "Avif";
        case ImageFormat::OpenExr:
            return "OpenExr";
        case ImageFormat::Qoi:
            return "Qoi";
        case ImageFormat::Pnm:
            return "Pnm";
        case ImageFormat::Farbfeld:
            return "Farbfeld";
        case ImageFormat::Heif:
            return "Heif";
    }
    return "";
}

std::optional<ImageFormat> detect_format(std::span<const std::uint8_t> data) {
    // 16 bytes cover the longest signature and the ftyp brand, both of which end at byte 12. A
    // shorter file gives a shorter head, and an empty one matches nothing.
    const auto head = data.first(std::min<std::size_t>(data.size(), 16));
    // The ftyp test has to come before the table: a box size of 256 is stored as 00 00 01 00,
    // which is also the Ico signature.
    if (const auto format = ftyp_format(head)) return format;
    for (const auto& sig : kSignatures) {
        if (matches(sig, head)) return sig.format;
    }
    return std::nullopt;
}

unsigned channel_count(DecodedPixelType type) {
    switch (type) {
        case DecodedPixelType::grey8:
        case DecodedPixelType::grey16:
            return 1;
        case DecodedPixelType::grey_alpha8:
        case DecodedPixelType::grey_alpha16:
            return 2;
        case DecodedPixelType::rgb8:
        case DecodedPixelType::rgb16:
            return 3;
        case DecodedPixelType::rgba8:
        case DecodedPixelType::rgba16:
            return 4;
    }
    // Reached only by a value outside the enum; 4 is the largest count, so a size computed from it
    // is not too small.
    return 4;
}

bool is_16_bit(DecodedPixelType type) {
    return type == DecodedPixelType::grey16 || type == DecodedPixelType::grey_alpha16 ||
           type == DecodedPixelType::rgb16 || type == DecodedPixelType::rgba16;
}

DecodedImage DecodedImage::allocate(std::uint32_t width, std::uint32_t height, DecodedPixelType type) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.type = type;
    // Widening the first factor makes the whole product std::size_t. In 32 bits, 65536 × 65536
    // would wrap to 0.
    const std::size_t count = std::size_t(width) * height * channel_count(type);
    if (is_16_bit(type)) {
        // The samples start out uninitialised, so a decoder must write each one before it is read.
        // The array of the other depth stays empty.
        image.samples16 = SampleArray<std::uint16_t>::uninitialised(count);
    } else {
        image.samples8 = SampleArray<std::uint8_t>::uninitialised(count);
    }
    return image;
}

namespace detail {

// Requests of 4 MiB and more are aligned to 2 MiB, so that the kernel can back them with huge
// pages; smaller ones come from plain malloc. Throws std::bad_alloc instead of returning null.
void* allocate_samples(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (bytes >= 2 * kHugePage) {
        // aligned_alloc wants a size that is a multiple of the alignment: 5 MiB becomes 6 MiB.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p == nullptr) throw std::bad_alloc();
        // Only a hint: where huge pages are off, this changes nothing.
        madvise(p, rounded, MADV_HUGEPAGE);
        return p;
    }
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // array asks for one byte.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// std::free suits both malloc and aligned_alloc. Another allocator in allocate_samples would need
// its counterpart here.
void free_samples(void* p) noexcept {
    std::free(p);
}

std::uint64_t sample_bytes(std::uint32_t width, std::uint32_t height, DecodedPixelType type) {
    const std::uint64_t pixels = std::uint64_t(width) * height;  // below 2^64
    const std::uint64_t per_pixel = channel_count(type) * (is_16_bit(type) ? 2u : 1u);
    // Tested before the multiplication, since a pixel count near 2^64 times up to 8 bytes would
    // wrap to a small number. The result, one above the limit, is refused by a budget that started
    // at the limit. A 100 × 50 rgb16 image gives 5000 × 6 = 30000.
    if (pixels > DECODE_ALLOC_LIMIT) return DECODE_ALLOC_LIMIT + 1;
    return pixels * per_pixel;
}

// The budget is charged first, so a header that declares a huge size is refused before memory is
// requested. If the allocation itself then fails, the caller gets the same text and the charge is
// not given back.
Result<DecodedImage> allocate_within(Budget& budget, std::uint32_t width, std::uint32_t height, DecodedPixelType type) {
    if (!budget.take(sample_bytes(width, height, type))) return fail(std::string(kMemoryLimitExceeded));
    try {
        return DecodedImage::allocate(width, height, type);
    } catch (const std::bad_alloc&) {
        return fail(std::string(kMemoryLimitExceeded));
    }
}

bool Request::rgba8_for(std::uint32_t width, std::uint32_t height) const {
    return rgba8 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

// Does not look at `rgba8`, so the caller has to combine the two. With a maximum side of 2000, an
// image of 2000 × 1500 qualifies and one of 3000 × 1000 does not.
bool Request::opaque_rgb8_for(std::uint32_t width, std::uint32_t height) const {
    return opaque_rgb8 && (opaque_rgb8_max_side == 0 || std::max(width, height) <= opaque_rgb8_max_side);
}

// Builds, for example, "Format error decoding Png: unexpected end of file"; without a description
// the text ends after the format's word.
Error format_error(ImageFormat format, std::string_view description) {
    std::string text = "Format error decoding ";
    text += format_name(format);
    if (!description.empty()) {
        text += ": ";
        text += description;
    }
    return fail(std::move(text));
}

Error unsupported_feature(ImageFormat format, std::string_view description) {
    std::string text = "The decoder for ";
    text += format_name(format);
    text += " does not support the format features ";
    text += description;
    return fail(std::move(text));
}

}  // namespace detail

Result<DecodedImage> decode_image(std::span<const std::uint8_t> data, const DecodeOptions& options) {
    const auto format = detect_format(data);
    if (!format) return fail("The image format could not be determined");

    detail::Budget budget(DECODE_ALLOC_LIMIT);
    const detail::Request request{
        .rgba8 = options.rgba8,
        .profile = options.to_srgb,
        .opaque_rgb8 = options.opaque_rgb8,
        .opaque_rgb8_max_side = options.opaque_rgb8_max_side,
        .spare_processors = options.spare_processors,
    };
    // A placeholder, since the switch needs something to assign to. Each case either replaces it
    // or returns, so this empty failure does not reach the caller.
    Result<detail::Decoded> decoded = fail("");
    switch (*format) {
        case ImageFormat::Png:
            decoded = detail::decode_png(data, budget, request);
            break;
        case ImageFormat::Jpeg:
            decoded = detail::decode_jpeg(data, budget, request);
            break;
        case ImageFormat::Gif:
            decoded = detail::decode_gif(data, budget, request);
            break;
        case ImageFormat::WebP:
            decoded = detail::decode_webp(data, budget, request);
            break;
        case ImageFormat::Heif:
        case ImageFormat::Avif:
            decoded = detail::decode_heif(data, *format, budget, request);
            break;
        // Formats that are recognised but have no decoder end here, with the format named: "The
        // image format Tiff is not supported".
        default:
            return fail("The image format " + std::string(format_name(*format)) + " is not supported");
    }
    if (!decoded) return std::move(decoded).take_error();
    DecodedImage& image = decoded->image;
    // `to_srgb` is not tested again: it went into the request as `profile`, and a decoder that was
    // not asked for a profile leaves `icc` empty. The conversion works in place on
    // `decoded->image`, so it must come before the move below.
    if (!decoded->icc.empty() && image.width <= MAX_IMAGE_SIDE && image.height <= MAX_IMAGE_SIDE) {
        detail::convert_to_srgb(image, decoded->space, decoded->icc, budget, options.rgba8,
                                request.opaque_rgb8_for(image.width, image.height), options.spare_processors);
    }
    return detail::apply_orientation(std::move(image), decoded->orientation);
}

// Fills a new array and leaves the image as it is. The sample array that belongs to `type` must
// hold width × height × channels values, as allocate makes it; nothing is checked here.
SampleArray<std::uint8_t> convert_to_rgba(const DecodedImage& image) {
    const std::size_t pixels = std::size_t(image.width) * image.height;
    auto out = SampleArray<std::uint8_t>::uninitialised(pixels * 4);
    std::uint8_t* d = out.data();
    const std::uint8_t* s8 = image.samples8.data();
    const std::uint16_t* s16 = image.samples16.data();

    switch (image.type) {
        case DecodedPixelType::rgba8:
            // An empty image may have null pointers, which memcpy must not be given even for zero
            // bytes.
            if (pixels != 0) std::memcpy(d, s8, pixels * 4);
            break;
        case DecodedPixelType::rgb8:
            for (std::size_t i = 0; i < pixels; ++i) {
                d[4 * i] = s8[3 * i];
                d[4 * i + 1] = s8[3 * i + 1];
                d[4 * i + 2] = s8[3 * i + 2];
                // Types without alpha become fully opaque.
                d[4 * i + 3] = 255;
            }
            break;
        case DecodedPixelType::grey_alpha8:
            for (std::size_t i = 0; i < pixels; ++i) {
                // Grey is repeated into red, green and blue, and the stored alpha follows: the
                // pair 90, 128 becomes 90, 90, 90, 128.
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s8[2 * i];
                d[4 * i + 3] = s8[2 * i + 1];
            }
            break;
        case DecodedPixelType::grey8:
            for (std::size_t i = 0; i < pixels; ++i) {
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s8[i];
                d[4 * i + 3] = 255;
            }
            break;
        case DecodedPixelType::rgba16:
            // Source and output have the same four channels in the same order, so one loop runs
            // over samples instead of pixels, alpha included.
            for (std::size_t i = 0; i < pixels * 4; ++i) d[i] = reduce(s16[i]);
            break;
        case DecodedPixelType::rgb16:
            for (std::size_t i = 0; i < pixels; ++i) {
                // The samples 65535, 32768, 0 come out as 255, 128, 0, with alpha 255 added.
                d[4 * i] = reduce(s16[3 * i]);
                d[4 * i + 1] = reduce(s16[3 * i + 1]);
                d[4 * i + 2] = reduce(s16[3 * i + 2]);
                d[4 * i + 3] = 255;
            }
            break;
        case DecodedPixelType::grey_alpha16:
            for (std::size_t i = 0; i < pixels; ++i) {
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = reduce(s16[2 * i]);
                d[4 * i + 3] = reduce(s16[2 * i + 1]);
            }
            break;
        case DecodedPixelType::grey16:
            for (std::size_t i = 0; i < pixels; ++i) {
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = reduce(s16[i]);
                d[4 * i + 3] = 255;
            }
            break;
    }
    return out;
}

}  // namespace orlinex::image
