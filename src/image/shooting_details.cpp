// Shooting details through libexif: the source's block is parsed, the wanted
// entries are copied into a new block byte for byte (same byte order, same
// format), and libexif writes that block. WebP's container through libwebpmux.
#include "image/shooting_details.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-utils.h>
#include <webp/mux.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/handle.h"
#include "image/decode.h"
#include "image/decoders.h"

namespace orlinex::image {
namespace {

using ExifDataHandle = Handle<ExifData, exif_data_unref>;
using ExifLogHandle = Handle<ExifLog, exif_log_unref>;
using ExifMemHandle = Handle<ExifMem, exif_mem_unref>;
using ExifEntryHandle = Handle<ExifEntry, exif_entry_unref>;
using MuxHandle = Handle<WebPMux, WebPMuxDelete>;

constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
// The largest block read: a JPEG's holds at most 64 KiB; PNG and WebP allow
// more, but no camera writes that much outside its maker note and thumbnail.
constexpr std::size_t kMaxExifBytes = std::size_t(1) << 20;

// The tags carried over, each in the directory it belongs to. Orientation and
// the pixel dimensions are written afresh rather than copied.
struct Kept {
    ExifTag tag;
    ExifIfd ifd;
};
constexpr Kept kKeptTags[] = {
    {EXIF_TAG_MAKE, EXIF_IFD_0},
    {EXIF_TAG_MODEL, EXIF_IFD_0},
    {EXIF_TAG_EXPOSURE_TIME, EXIF_IFD_EXIF},
    {EXIF_TAG_FNUMBER, EXIF_IFD_EXIF},
    {EXIF_TAG_EXPOSURE_PROGRAM, EXIF_IFD_EXIF},
    {EXIF_TAG_ISO_SPEED_RATINGS, EXIF_IFD_EXIF},  // PhotographicSensitivity
    {EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_IFD_EXIF},
    {EXIF_TAG_OFFSET_TIME_ORIGINAL, EXIF_IFD_EXIF},
    {EXIF_TAG_EXPOSURE_BIAS_VALUE, EXIF_IFD_EXIF},
    {EXIF_TAG_METERING_MODE, EXIF_IFD_EXIF},
    {EXIF_TAG_FLASH, EXIF_IFD_EXIF},
    {EXIF_TAG_FOCAL_LENGTH, EXIF_IFD_EXIF},
    {EXIF_TAG_WHITE_BALANCE, EXIF_IFD_EXIF},
    {EXIF_TAG_LENS_MAKE, EXIF_IFD_EXIF},
    {EXIF_TAG_LENS_MODEL, EXIF_IFD_EXIF},
};

// Counts libexif's reports of damaged data. Those about a maker note are
// passed over: the maker note is never carried over.
void note_corruption(ExifLog*, ExifLogCode code, const char* domain, const char*, va_list, void* seen) {
    if (code != EXIF_LOG_CODE_CORRUPT_DATA) return;
    if (domain != nullptr && std::strncmp(domain, "ExifMnote", 9) == 0) return;
    *static_cast<bool*>(seen) = true;
}

// libexif mends what it can of a damaged block and reports most damage only
// as debugging text: a directory or value past the end is skipped, a loop
// broken. So the directories the details come from (IFD0 and the Exif
// directory it points to) are checked first: each entry table and each value
// held outside its entry lies within the block, and no directory is visited
// twice. The GPS, interoperability and thumbnail directories are never read.
class StructureCheck {
public:
    explicit StructureCheck(std::span<const std::uint8_t> tiff) : t_(tiff), big_(tiff[0] == 'M') {}

    bool sound() {
        std::uint32_t ifd0 = 0;
        return u32(4, ifd0) && directory(ifd0, true);
    }

private:
    bool u16(std::size_t at, std::uint32_t& v) const {
        if (at > t_.size() || t_.size() - at < 2) return false;
        v = big_ ? (t_[at] << 8 | t_[at + 1]) : (t_[at + 1] << 8 | t_[at]);
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& v) const {
        std::uint32_t a = 0, b = 0;
        if (!u16(at, a) || !u16(at + 2, b)) return false;
        v = big_ ? (a << 16 | b) : (b << 16 | a);
        return true;
    }

    bool directory(std::uint32_t at, bool first) {
        if (at == first_ || at == exif_) return false;  // a loop
        (first ? first_ : exif_) = at;
        std::uint32_t count = 0;
        if (!u16(at, count) || (t_.size() - at - 2) / 12 < count) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t entry = std::size_t(at) + 2 + std::size_t(i) * 12;
            std::uint32_t tag = 0, format = 0, components = 0, offset = 0;
            u16(entry, tag), u16(entry + 2, format), u32(entry + 4, components), u32(entry + 8, offset);
            const unsigned unit = exif_format_get_size(static_cast<ExifFormat>(format));
            if (unit == 0) continue;  // an unknown format is skipped by every reader
            const std::uint64_t bytes = std::uint64_t(unit) * components;
            if (bytes > 4 && (offset > t_.size() || t_.size() - offset < bytes)) return false;
            if (first && tag == EXIF_TAG_EXIF_IFD_POINTER &&
                (format != EXIF_FORMAT_LONG || !directory(offset, false))) {
                return false;
            }
        }
        return true;
    }

    std::span<const std::uint8_t> t_;
    bool big_;
    std::uint32_t first_ = 0xFFFFFFFF;
    std::uint32_t exif_ = 0xFFFFFFFF;
};

bool has_tiff_header(std::span<const std::uint8_t> tiff) {
    if (tiff.size() < 8) return false;
    return (tiff[0] == 'I' && tiff[1] == 'I' && tiff[2] == 42 && tiff[3] == 0) ||
           (tiff[0] == 'M' && tiff[1] == 'M' && tiff[2] == 0 && tiff[3] == 42);
}

// The source's entry for a kept tag: in its own directory, or where a writer
// misplaced it, but never from the GPS, interoperability or thumbnail
// directories. Only an entry whose size agrees with its format and count.
ExifEntry* source_entry(ExifData* data, const Kept& kept) {
    for (ExifIfd ifd : {kept.ifd, kept.ifd == EXIF_IFD_0 ? EXIF_IFD_EXIF : EXIF_IFD_0}) {
        ExifEntry* e = exif_content_get_entry(data->ifd[ifd], kept.tag);
        if (e == nullptr || e->data == nullptr || e->components == 0) continue;
        const unsigned unit = exif_format_get_size(e->format);
        if (unit == 0 || e->components > e->size / unit || e->size != unit * e->components) continue;
        return e;
    }
    return nullptr;
}

// Adds an entry to `ifd` holding `size` bytes of `data` as they are.
bool add_entry(ExifData* out, ExifMem* mem, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components,
               const void* bytes, unsigned size) {
    ExifEntryHandle e(exif_entry_new_mem(mem));
    if (!e) return false;
    e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
    if (e->data == nullptr) return false;
    std::memcpy(e->data, bytes, size);
    e->size = size;
    e->tag = tag;
    e->format = format;
    e->components = components;
    exif_content_add_entry(out->ifd[ifd], e.get());
    return true;
}

bool add_short(ExifData* out, ExifMem* mem, ExifIfd ifd, ExifTag tag, ExifByteOrder order, std::uint16_t v) {
    unsigned char b[2];
    exif_set_short(b, order, v);
    return add_entry(out, mem, ifd, tag, EXIF_FORMAT_SHORT, 1, b, sizeof b);
}

bool add_long(ExifData* out, ExifMem* mem, ExifIfd ifd, ExifTag tag, ExifByteOrder order, std::uint32_t v) {
    unsigned char b[4];
    exif_set_long(b, order, v);
    return add_entry(out, mem, ifd, tag, EXIF_FORMAT_LONG, 1, b, sizeof b);
}

ShootingDetails build(std::span<const std::uint8_t> exif, std::uint32_t width, std::uint32_t height) {
    ShootingDetails broken{DetailsOutcome::broken, {}};
    // libexif reads a block that begins with the prefix.
    std::vector<std::uint8_t> block;
    if (exif.size() >= 6 && std::memcmp(exif.data(), kExifPrefix, 6) == 0) {
        exif = exif.subspan(6);
    }
    if (!has_tiff_header(exif) || exif.size() > kMaxExifBytes || !StructureCheck(exif).sound()) return broken;
    block.reserve(6 + exif.size());
    block.insert(block.end(), kExifPrefix, kExifPrefix + 6);
    block.insert(block.end(), exif.begin(), exif.end());

    ExifMemHandle mem(exif_mem_new_default());
    ExifLogHandle log(exif_log_new_mem(mem.get()));
    ExifDataHandle source(exif_data_new_mem(mem.get()));
    if (!mem || !log || !source) return broken;
    bool corrupt = false;
    exif_log_set_func(log.get(), note_corruption, &corrupt);
    exif_data_log(source.get(), log.get());
    // Read the block as it is: keep tags libexif has no name for, and do not
    // add or mend entries to suit the standard.
    exif_data_unset_option(source.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(source.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(source.get(), block.data(), static_cast<unsigned>(block.size()));
    if (corrupt) return broken;

    const ExifByteOrder order = exif_data_get_byte_order(source.get());
    ExifDataHandle out(exif_data_new_mem(mem.get()));
    if (!out) return broken;
    exif_data_unset_option(out.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(out.get(), order);
    bool any = false;
    for (const Kept& kept : kKeptTags) {
        ExifEntry* e = source_entry(source.get(), kept);
        if (e == nullptr) continue;
        if (!add_entry(out.get(), mem.get(), kept.ifd, kept.tag, e->format, e->components, e->data, e->size)) {
            return broken;
        }
        any = true;
    }
    if (!any) return {};
    if (!add_short(out.get(), mem.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, order, 1) ||
        !add_long(out.get(), mem.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, order, width) ||
        !add_long(out.get(), mem.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, order, height)) {
        return broken;
    }

    unsigned char* saved = nullptr;
    unsigned int saved_size = 0;
    exif_data_save_data(out.get(), &saved, &saved_size);
    if (saved == nullptr) return broken;
    ShootingDetails result{DetailsOutcome::kept, {}};
    if (saved_size > 6 && std::memcmp(saved, kExifPrefix, 6) == 0) {
        result.exif.assign(saved + 6, saved + saved_size);
    } else {
        result = broken;
    }
    exif_mem_free(mem.get(), saved);
    return result;
}

}  // namespace

std::string_view details_word(DetailsOutcome outcome) {
    switch (outcome) {
        case DetailsOutcome::kept:
            return "kept";
        case DetailsOutcome::broken:
            return "broken";
        case DetailsOutcome::none:
            break;
    }
    return "none";
}

std::span<const std::uint8_t> find_exif(std::span<const std::uint8_t> file) {
    switch (detect_format(file).value_or(ImageFormat::Gif)) {
        case ImageFormat::Jpeg:
            return detail::jpeg_exif(file);
        case ImageFormat::Png:
            return detail::png_exif(file);
        case ImageFormat::WebP:
            return detail::webp_exif(file);
        default:
            return {};
    }
}

ShootingDetails shooting_details(std::span<const std::uint8_t> exif, std::uint32_t width, std::uint32_t height) {
    if (exif.empty()) return {};
    return build(exif, width, height);
}

Result<std::vector<std::uint8_t>> attach_exif(std::span<const std::uint8_t> webp, std::span<const std::uint8_t> exif) {
    // The file as it is, still or animated, with the chunk added.
    const WebPData file{webp.data(), webp.size()};
    MuxHandle mux(WebPMuxCreate(&file, 0));
    if (!mux) return fail("WebP container failed: cannot read the file");
    const WebPData chunk{exif.data(), exif.size()};
    if (WebPMuxSetChunk(mux.get(), "EXIF", &chunk, 0) != WEBP_MUX_OK) {
        return fail("WebP container failed: cannot add the EXIF chunk");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        return fail("WebP container failed: cannot assemble the file");
    }
    std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return out;
}

}  // namespace orlinex::image
