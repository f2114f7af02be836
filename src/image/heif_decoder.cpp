// HEIF (HEVC inside) and AVIF (AV1 inside) through libheif: the primary
// image only, grids whole, with the container's rotation, mirroring and crop
// applied by libheif. Those already make the picture upright, so the EXIF
// orientation such files also carry is not applied on top.
//
// Colour: an embedded ICC profile is handed on like any other format's; an
// nclx description (primaries, transfer curve, matrix) is turned into an
// equivalent RGB profile so that the same conversion to sRGB applies. The
// matrix itself is libheif's business: it uses the nclx matrix coefficients
// and range when turning YCbCr into RGB. HDR transfer curves (PQ, HLG) are
// not tone-mapped: their samples are taken as the nominal colours of an
// sRGB-curved image, which looks flat but keeps every pixel in range.
#include <lcms2.h>
#include <libheif/heif.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "core/parallel_parts.h"
#include "image/decoders.h"

namespace orlinex::image::detail {
namespace {

using Context = Handle<heif_context, heif_context_free>;
using ImageHandle = Handle<heif_image_handle, heif_image_handle_release>;
using Image = Handle<heif_image, heif_image_release>;
using Nclx = Handle<heif_color_profile_nclx, heif_nclx_color_profile_free>;
using Options = Handle<heif_decoding_options, heif_decoding_options_free>;
using LcmsProfile = Handle<void, cmsCloseProfile>;
using LcmsCurve = Handle<cmsToneCurve, cmsFreeToneCurve>;

// The longest side libheif is allowed to accept anywhere in a file (an
// image, a grid's output, one tile). The budget decides before that; this is
// the backstop for the allocations libheif makes on its own.
constexpr int kMaxSide = 1 << 16;

// libheif loads its codec plugins once per process.
void init_libheif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint32_t be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

// One ISO BMFF box: its type and its payload (after the header).
struct Box {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> payload;
};

constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Walks the boxes laid end to end in `d`, stopping at the first malformed one.
template <typename Visit>
void for_each_box(std::span<const std::uint8_t> d, Visit visit) {
    std::size_t pos = 0;
    while (d.size() - pos >= 8) {
        std::uint64_t size = be32(&d[pos]);
        const std::uint32_t type = be32(&d[pos + 4]);
        std::size_t header = 8;
        if (size == 1) {
            if (d.size() - pos < 16) return;
            size = std::uint64_t(be32(&d[pos + 8])) << 32 | be32(&d[pos + 12]);
            header = 16;
        } else if (size == 0) {
            size = d.size() - pos;
        }
        if (size < header || size > d.size() - pos) return;
        if (!visit(Box{type, d.subspan(pos + header, size - header)})) return;
        pos += size;
    }
}

// A big-endian unsigned number of `bytes` (0, 2, 4 or 8) bytes, read from
// `d` at `pos`, which moves past it; nothing when `d` is too short.
std::optional<std::uint64_t> read_be(std::span<const std::uint8_t> d, std::size_t& pos, unsigned bytes) {
    if (bytes > 8 || d.size() - std::min(pos, d.size()) < bytes) return std::nullopt;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | d[pos + i];
    pos += bytes;
    return v;
}

// The boxes of the file's meta box that tell what its items are and where
// their data lies.
struct Meta {
    bool have_primary = false;
    std::uint32_t primary = 0;
    std::span<const std::uint8_t> iinf, iloc, iref, idat, ipco, ipma;  // payloads
};

Meta read_meta(std::span<const std::uint8_t> file) {
    Meta meta;
    std::span<const std::uint8_t> payload;
    for_each_box(file, [&](const Box& box) {
        if (box.type != fourcc("meta")) return true;
        payload = box.payload;
        return false;
    });
    if (payload.size() < 4) return meta;
    for_each_box(payload.subspan(4), [&](const Box& box) {
        const auto p = box.payload;
        if (box.type == fourcc("pitm") && p.size() >= 6) {
            meta.have_primary = p[0] == 0 || p.size() >= 8;
            meta.primary = p[0] == 0 ? be16(&p[4]) : (p.size() >= 8 ? be32(&p[4]) : 0);
        } else if (box.type == fourcc("iinf")) {
            meta.iinf = p;
        } else if (box.type == fourcc("iloc")) {
            meta.iloc = p;
        } else if (box.type == fourcc("iref")) {
            meta.iref = p;
        } else if (box.type == fourcc("idat")) {
            meta.idat = p;
        } else if (box.type == fourcc("iprp")) {
            for_each_box(p, [&](const Box& inner) {
                if (inner.type == fourcc("ipco")) meta.ipco = inner.payload;
                if (inner.type == fourcc("ipma")) meta.ipma = inner.payload;
                return true;
            });
        }
        return true;
    });
    return meta;
}

// The width and height of item `id`'s ispe property; nothing without one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> item_size(const Meta& meta, std::uint32_t id) {
    // The item's property indices (from 1) in ipma.
    std::vector<unsigned> indices;
    const auto d = meta.ipma;
    std::size_t pos = 0;
    const auto header = read_be(d, pos, 4);
    const auto count = read_be(d, pos, 4);
    if (!header || !count) return std::nullopt;
    const unsigned version = static_cast<unsigned>(*header >> 24);
    const bool wide_index = (*header & 1) != 0;
    for (std::uint64_t i = 0; i < *count && indices.empty(); ++i) {
        const auto item = read_be(d, pos, version < 1 ? 2 : 4);
        const auto associations = read_be(d, pos, 1);
        if (!item || !associations) return std::nullopt;
        for (std::uint64_t a = 0; a < *associations; ++a) {
            const auto entry = read_be(d, pos, wide_index ? 2 : 1);
            if (!entry) return std::nullopt;
            if (*item == id) indices.push_back(static_cast<unsigned>(*entry & (wide_index ? 0x7FFF : 0x7F)));
        }
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    unsigned index = 0;
    for_each_box(meta.ipco, [&](const Box& box) {
        ++index;
        if (box.type != fourcc("ispe") || box.payload.size() < 12) return true;
        if (std::find(indices.begin(), indices.end(), index) == indices.end()) return true;
        size.emplace(be32(&box.payload[4]), be32(&box.payload[8]));
        return false;
    });
    return size;
}

// The four-character type of item `id` ('hvc1', 'av01', 'grid', 'jpeg',
// ...); 0 when the file does not say.
std::uint32_t heif_item_type(const Meta& meta, std::uint32_t id) {
    const auto iinf = meta.iinf;
    if (iinf.size() < 4) return 0;
    const std::size_t entries_at = iinf[0] == 0 ? 6 : 8;  // version, flags, count of 2 or 4 bytes
    if (iinf.size() < entries_at) return 0;
    std::uint32_t type = 0;
    for_each_box(iinf.subspan(entries_at), [&](const Box& box) {
        const auto p = box.payload;
        if (box.type != fourcc("infe") || p.size() < 4) return true;
        const unsigned version = p[0];
        if (version < 2) return true;  // the old form names no item type
        const std::size_t id_bytes = version == 2 ? 2 : 4;
        if (p.size() < 4 + id_bytes + 2 + 4) return true;
        const std::uint32_t item = version == 2 ? be16(&p[4]) : be32(&p[4]);
        if (item != id) return true;
        type = be32(&p[4 + id_bytes + 2]);
        return false;
    });
    return type;
}

// The items `id` is derived from (a grid's tiles), in order.
std::vector<std::uint32_t> derived_from(const Meta& meta, std::uint32_t id) {
    std::vector<std::uint32_t> tiles;
    if (meta.iref.size() < 4) return tiles;
    const unsigned id_bytes = meta.iref[0] == 0 ? 2 : 4;
    for_each_box(meta.iref.subspan(4), [&](const Box& box) {
        if (box.type != fourcc("dimg")) return true;
        std::size_t pos = 0;
        const auto from = read_be(box.payload, pos, id_bytes);
        const auto count = read_be(box.payload, pos, 2);
        if (!from || !count || *from != id) return true;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const auto to = read_be(box.payload, pos, id_bytes);
            if (!to) break;
            tiles.push_back(static_cast<std::uint32_t>(*to));
        }
        return false;
    });
    return tiles;
}

// The data of item `id` as iloc places it, in the file or in idat, up to
// `limit` bytes; nothing when it cannot be found whole.
std::optional<std::vector<std::uint8_t>> item_data(const Meta& meta, std::span<const std::uint8_t> file,
                                                   std::uint32_t id, std::size_t limit) {
    const auto d = meta.iloc;
    std::size_t pos = 0;
    const auto header = read_be(d, pos, 4);
    const auto sizes = read_be(d, pos, 2);
    if (!header || !sizes) return std::nullopt;
    const unsigned version = static_cast<unsigned>(*header >> 24);
    const unsigned offset_size = (*sizes >> 12) & 15, length_size = (*sizes >> 8) & 15;
    const unsigned base_size = (*sizes >> 4) & 15, index_size = version >= 1 ? *sizes & 15 : 0;
    const auto count = read_be(d, pos, version < 2 ? 2 : 4);
    if (!count) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto item = read_be(d, pos, version < 2 ? 2 : 4);
        const auto method = version >= 1 ? read_be(d, pos, 2) : std::optional<std::uint64_t>(0);
        const auto reference = read_be(d, pos, 2);
        const auto base = read_be(d, pos, base_size);
        const auto extents = read_be(d, pos, 2);
        if (!item || !method || !reference || !base || !extents) return std::nullopt;
        std::vector<std::uint8_t> bytes;
        bool whole = (*method & 15) <= 1 && *reference == 0;
        for (std::uint64_t e = 0; e < *extents; ++e) {
            if (!read_be(d, pos, index_size)) return std::nullopt;
            const auto offset = read_be(d, pos, offset_size);
            const auto length = read_be(d, pos, length_size);
            if (!offset || !length) return std::nullopt;
            if (*item != id || !whole) continue;
            const auto source = (*method & 15) == 1 ? meta.idat : file;
            const std::uint64_t start = *base + *offset;
            // A length of 0 runs to the end of the source.
            const std::uint64_t size = *length == 0 && source.size() >= start ? source.size() - start : *length;
            if (start > source.size() || size > source.size() - start) {
                whole = false;
                continue;
            }
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - bytes.size()));
            bytes.insert(bytes.end(), source.begin() + start, source.begin() + start + take);
        }
        if (*item == id) return whole ? std::optional(std::move(bytes)) : std::nullopt;
    }
    return std::nullopt;
}

// Whether the primary image is coded in a way we decode: HEVC, AV1, or a
// grid or overlay of such tiles (libheif checks the tiles' own types).
bool decodable_item(std::uint32_t type) {
    return type == 0 || type == fourcc("hvc1") || type == fourcc("av01") || type == fourcc("grid") ||
           type == fourcc("iovl");
}

std::string fourcc_text(std::uint32_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((type >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Sorts libheif's errors into the decode error texts.
Error heif_failure(const heif_error& error, ImageFormat format) {
    if (error.subcode == heif_suberror_End_of_data) return fail(std::string(kUnexpectedEnd));
    if (error.subcode == heif_suberror_Security_limit_exceeded) return fail(std::string(kImageSizeExceedsLimit));
    if (error.code == heif_error_Memory_allocation_error) return fail(std::string(kMemoryLimitExceeded));
    const std::string message = error.message != nullptr ? error.message : "";
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype) {
        return unsupported_feature(format, message);
    }
    return format_error(format, message);
}

// What the primary image's handle tells before anything is decoded.
struct Primary {
    Context context;
    ImageHandle handle;
    ImageFormat format = ImageFormat::Heif;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
    bool deep = false;  // more than 8 bits a sample
    bool grid = false;  // tiles put together
};

// A grid is decoded tile by tile into an image of its declared output size:
// its tiles must be there, all of them, and cover that size, and the size
// must be the one its ispe declares (on which the budget was charged).
Status check_grid(const Meta& meta, std::span<const std::uint8_t> file, const heif_image_handle* handle,
                  ImageFormat format) {
    const auto grid = item_data(meta, file, meta.primary, 12);
    if (!grid || grid->size() < 8) return format_error(format, "the grid's description is missing");
    const auto& g = *grid;
    const std::uint32_t rows = g[2] + 1u, columns = g[3] + 1u;
    const bool wide = (g[1] & 1) != 0;
    if (wide && g.size() < 12) return format_error(format, "the grid's description is incomplete");
    const std::uint32_t out_w = wide ? be32(&g[4]) : be16(&g[4]);
    const std::uint32_t out_h = wide ? be32(&g[8]) : be16(&g[6]);
    if (out_w != static_cast<std::uint32_t>(heif_image_handle_get_ispe_width(handle)) ||
        out_h != static_cast<std::uint32_t>(heif_image_handle_get_ispe_height(handle))) {
        return format_error(format, "the grid's output size is not the size its header declares");
    }
    const auto tiles = derived_from(meta, meta.primary);
    if (tiles.size() != std::size_t(rows) * columns) {
        return format_error(format, "the grid has " + std::to_string(tiles.size()) + " tiles for " +
                                        std::to_string(rows) + " × " + std::to_string(columns) + " places");
    }
    std::uint32_t tile_w = 0, tile_h = 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto size = item_size(meta, tiles[i]);
        if (!size) return format_error(format, "a tile of the grid is missing");
        const auto [w, h] = *size;
        if (w == 0 || h == 0) return format_error(format, "a tile of the grid has no size");
        if (i == 0) {
            tile_w = w;
            tile_h = h;
        } else if (w != tile_w || h != tile_h) {
            return format_error(format, "the grid's tiles differ in size");
        }
    }
    if (std::uint64_t(tile_w) * columns < out_w || std::uint64_t(tile_h) * rows < out_h) {
        return format_error(format, "the grid's tiles do not cover its output size");
    }
    return ok_status();
}

Result<Primary> open_primary(std::span<const std::uint8_t> data, ImageFormat format) {
    init_libheif();
    const Meta meta = read_meta(data);
    const std::uint32_t item_type = meta.have_primary ? heif_item_type(meta, meta.primary) : 0;
    // The codec, where the file names it, decides the name in the texts.
    if (item_type == fourcc("av01")) format = ImageFormat::Avif;
    if (item_type == fourcc("hvc1")) format = ImageFormat::Heif;
    if (!decodable_item(item_type)) {
        return unsupported_feature(
            format, "of an image coded as '" + fourcc_text(item_type) + "' (only HEVC and AV1 images are decoded)");
    }
    Primary primary;
    primary.format = format;
    primary.context.reset(heif_context_alloc());
    if (!primary.context) return fail(std::string(kMemoryLimitExceeded));
    heif_context_set_maximum_image_size_limit(primary.context.get(), kMaxSide);
    heif_error error =
        heif_context_read_from_memory_without_copy(primary.context.get(), data.data(), data.size(), nullptr);
    if (error.code != heif_error_Ok) return heif_failure(error, format);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(primary.context.get(), &handle);
    primary.handle.reset(handle);
    if (error.code != heif_error_Ok) return heif_failure(error, format);
    if (item_type == fourcc("grid")) {
        if (auto checked = check_grid(meta, data, handle, format); !checked) {
            return std::move(checked).take_error();
        }
        primary.grid = true;
    }
    // The size after rotation and crop, from ispe (a grid's own ispe).
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0) return format_error(format, "invalid image dimensions");
    if (width > kMaxSide || height > kMaxSide) return fail(std::string(kImageSizeExceedsLimit));
    primary.width = static_cast<std::uint32_t>(width);
    primary.height = static_cast<std::uint32_t>(height);
    primary.alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    primary.deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    return primary;
}

// The transfer curves an nclx box names, as Little CMS parametric curves.
// Video's own curves (BT.709, BT.601, BT.2020) are taken as sRGB, as
// displays show such stills; PQ and HLG as well (see the file's head).
LcmsCurve transfer_curve(heif_transfer_characteristics transfer) {
    switch (transfer) {
        case heif_transfer_characteristic_linear: {
            const double gamma[1] = {1.0};
            return LcmsCurve(cmsBuildParametricToneCurve(nullptr, 1, gamma));
        }
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: {
            const double gamma[1] = {2.2};
            return LcmsCurve(cmsBuildParametricToneCurve(nullptr, 1, gamma));
        }
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: {
            const double gamma[1] = {2.8};
            return LcmsCurve(cmsBuildParametricToneCurve(nullptr, 1, gamma));
        }
        default: {
            const double srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            return LcmsCurve(cmsBuildParametricToneCurve(nullptr, 4, srgb));
        }
    }
}

bool srgb_like_transfer(heif_transfer_characteristics transfer) {
    return transfer != heif_transfer_characteristic_linear &&
           transfer != heif_transfer_characteristic_ITU_R_BT_470_6_System_M &&
           transfer != heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G;
}

// The primaries and white point (CIE xy) of the colour primaries code
// points of ITU-T H.273.
struct Chromaticities {
    std::uint16_t code;
    double red[2], green[2], blue[2], white[2];
};
constexpr double kD65[2] = {0.3127, 0.3290};
constexpr Chromaticities kChromaticities[] = {
    {1, {0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, {kD65[0], kD65[1]}},   // BT.709, sRGB
    {4, {0.670, 0.330}, {0.210, 0.710}, {0.140, 0.080}, {0.310, 0.316}},       // BT.470 M
    {5, {0.640, 0.330}, {0.290, 0.600}, {0.150, 0.060}, {kD65[0], kD65[1]}},   // BT.470 B/G
    {6, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {kD65[0], kD65[1]}},   // BT.601
    {7, {0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}, {kD65[0], kD65[1]}},   // SMPTE 240M
    {8, {0.681, 0.319}, {0.243, 0.692}, {0.145, 0.049}, {0.310, 0.316}},       // generic film
    {9, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {kD65[0], kD65[1]}},   // BT.2020, BT.2100
    {10, {1.0, 0.0}, {0.0, 1.0}, {0.0, 0.0}, {1.0 / 3, 1.0 / 3}},              // CIE XYZ
    {11, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {0.314, 0.351}},      // DCI-P3
    {12, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, {kD65[0], kD65[1]}},  // Display P3
    {22, {0.630, 0.340}, {0.295, 0.605}, {0.155, 0.077}, {kD65[0], kD65[1]}},  // EBU 3213
};

const Chromaticities* chromaticities(std::uint16_t code) {
    for (const auto& c : kChromaticities) {
        if (c.code == code) return &c;
    }
    return nullptr;
}

bool srgb_primaries(heif_color_primaries primaries) {
    return primaries == heif_color_primaries_ITU_R_BT_709_5 || primaries == heif_color_primaries_unspecified;
}

}  // namespace

std::vector<std::uint8_t> nclx_profile(const NclxColours& nclx) {
    const auto primaries = static_cast<heif_color_primaries>(nclx.primaries);
    const auto transfer = static_cast<heif_transfer_characteristics>(nclx.transfer);
    if (srgb_primaries(primaries) && srgb_like_transfer(transfer)) return {};
    const Chromaticities* c = chromaticities(nclx.primaries);
    if (c == nullptr) c = chromaticities(1);  // unknown primaries keep sRGB's, with the file's curve
    const cmsCIExyY white{c->white[0], c->white[1], 1.0};
    const cmsCIExyYTRIPLE rgb{
        {c->red[0], c->red[1], 1.0}, {c->green[0], c->green[1], 1.0}, {c->blue[0], c->blue[1], 1.0}};
    if (!(white.y > 0 && rgb.Red.y > 0 && rgb.Green.y > 0 && rgb.Blue.y > 0)) return {};
    LcmsCurve curve = transfer_curve(transfer);
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    LcmsProfile profile(cmsCreateRGBProfile(&white, &rgb, curves));
    if (!profile) return {};
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}

namespace {

// The primary image's colours as a profile: its ICC profile, or one made
// from its nclx description; empty for sRGB and for none.
std::vector<std::uint8_t> primary_profile(const heif_image_handle* handle, Budget& budget) {
    const std::size_t icc_size = heif_image_handle_get_raw_color_profile_size(handle);
    if (icc_size > 0) {
        if (icc_size > kMaxProfileBytes || !budget.take(icc_size)) return {};
        std::vector<std::uint8_t> icc(icc_size);
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) return {};
        return icc;
    }
    heif_color_profile_nclx* raw = nullptr;
    const heif_error got = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // libheif can hand the description over and still report an error (an
    // nclx box it does not fully accept): it is ours to free either way.
    Nclx nclx(raw);
    if (got.code != heif_error_Ok || !nclx) return {};
    auto icc = nclx_profile({.primaries = static_cast<std::uint16_t>(nclx->color_primaries),
                             .transfer = static_cast<std::uint16_t>(nclx->transfer_characteristics)});
    if (!budget.take(icc.size())) return {};
    return icc;
}

// Straight alpha from premultiplied samples of `channels` (4) a pixel.
template <typename T>
void unpremultiply(T* samples, std::size_t pixels, std::uint32_t max) {
    for (std::size_t i = 0; i < pixels; ++i, samples += 4) {
        const std::uint32_t a = samples[3];
        if (a == max) continue;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = a == 0 ? 0 : (std::uint32_t(samples[c]) * max + a / 2) / a;
            samples[c] = static_cast<T>(std::min(v, max));
        }
    }
}

// A sample of libheif's as one of ours: 8 bits as they are; 10 or 12 bits
// (little-endian in 16) widened to 16 bits with rounding, which the caller's
// reduction to 8 rounds again from.
struct Widen {
    std::uint32_t max = 65535;
    std::uint16_t operator()(const std::uint8_t* p) const {
        const std::uint32_t v = std::min<std::uint32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8, max);
        return static_cast<std::uint16_t>((v * 65535u + max / 2) / max);
    }
};

Widen widen_for(const heif_image* raw, heif_channel channel) {
    const int bits = heif_image_get_bits_per_pixel_range(raw, channel);
    return Widen{bits >= 1 && bits <= 16 ? (1u << bits) - 1 : 65535};
}

// One plane of libheif's decoded image.
struct Source {
    std::uint8_t* rows = nullptr;
    std::size_t stride = 0;
    Widen widen;
    std::uintptr_t released = 0;  // given back up to here
};

// Gives back to the system the whole pages of `source` before row `y`:
// rows that have been copied and that nothing reads again, as libheif's image
// is released right after the copy. Copying would otherwise hold two whole
// images at once, libheif's and ours, and that was the decode's peak. The
// allocator keeps its own records before and after a block, outside whole
// pages within it; were anything to touch those pages again, it would find
// zeros.
void release_rows_before(Source& source, std::uint32_t y) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(source.rows);
    if (source.released == 0) source.released = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + std::uintptr_t(y) * source.stride) & ~(page - 1);
    if (end <= source.released) return;
    madvise(reinterpret_cast<void*>(source.released), end - source.released, MADV_DONTNEED);
    source.released = end;
}

// Rows copied between two releases: a quarter of a megabyte for a phone
// photo's plane.
constexpr std::uint32_t kBandRows = 64;

// Interleaves libheif's planes (red, green, blue and, where the image has
// it, alpha) into `out`, band by band, giving each band's pages back once
// copied. An alpha channel the file lacks is opaque. Gives the text of what
// is missing.
Result<Unit> copy_samples(heif_image* raw, DecodedImage& out, bool deep) {
    const std::uint32_t w = out.width, h = out.height;
    const unsigned channels = channel_count(out.type);
    const std::size_t row_samples = std::size_t(w) * channels;
    const unsigned sample = deep ? 2 : 1;
    const heif_channel names[4] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    Source sources[4];
    for (unsigned c = 0; c < channels; ++c) {
        int stride = 0;
        std::uint8_t* rows = heif_image_get_plane(raw, names[c], &stride);
        if (rows == nullptr && names[c] == heif_channel_Alpha) continue;  // opaque
        if (rows == nullptr || stride <= 0 || std::size_t(stride) < std::size_t(w) * sample ||
            heif_image_get_width(raw, names[c]) < int(w) || heif_image_get_height(raw, names[c]) < int(h)) {
            return fail("no image data of the image's size");
        }
        sources[c] = Source{rows, std::size_t(stride), deep ? widen_for(raw, names[c]) : Widen{}, 0};
    }
    for (std::uint32_t y0 = 0; y0 < h; y0 += kBandRows) {
        const std::uint32_t y1 = std::min(h, y0 + kBandRows);
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (unsigned c = 0; c < channels; ++c) {
                const Source& source = sources[c];
                const std::uint8_t* row = source.rows == nullptr ? nullptr : source.rows + y * source.stride;
                if (deep) {
                    std::uint16_t* dst = out.samples16.data() + y * row_samples + c;
                    if (row == nullptr) {
                        for (std::uint32_t x = 0; x < w; ++x) dst[x * channels] = 65535;
                    } else {
                        for (std::uint32_t x = 0; x < w; ++x) dst[x * channels] = source.widen(row + 2 * x);
                    }
                } else {
                    std::uint8_t* dst = out.samples8.data() + y * row_samples + c;
                    if (row == nullptr) {
                        for (std::uint32_t x = 0; x < w; ++x) dst[x * channels] = 255;
                    } else {
                        for (std::uint32_t x = 0; x < w; ++x) dst[x * channels] = row[x];
                    }
                }
            }
        }
        for (unsigned c = 0; c < channels; ++c) {
            if (sources[c].rows != nullptr) release_rows_before(sources[c], y1);
        }
    }
    return Unit{};
}

}  // namespace

std::optional<HeifHeader> heif_header(std::span<const std::uint8_t> data, ImageFormat format) {
    auto primary = open_primary(data, format);
    if (!primary) return std::nullopt;
    return HeifHeader{primary->width, primary->height, primary->alpha, primary->deep};
}

std::vector<std::uint8_t> heif_profile(std::span<const std::uint8_t> data, Budget& budget) {
    auto primary = open_primary(data, ImageFormat::Heif);
    if (!primary) return {};
    return primary_profile(primary->handle.get(), budget);
}

Result<Decoded> decode_heif(std::span<const std::uint8_t> data, ImageFormat format, Budget& budget,
                            const Request& request) {
    auto opened = open_primary(data, format);
    if (!opened) return std::move(opened).take_error();
    Primary& primary = *opened;
    format = primary.format;
    const std::uint32_t w = primary.width;
    const std::uint32_t h = primary.height;

    Decoded decoded;
    decoded.space = ColourSpace::rgb;
    if (request.profile) decoded.icc = primary_profile(primary.handle.get(), budget);
    const bool converted = converts(decoded.icc, decoded.space);

    DecodedPixelType type;
    if (primary.deep) {
        type = primary.alpha ? DecodedPixelType::rgba16 : DecodedPixelType::rgb16;
    } else if (primary.alpha) {
        type = DecodedPixelType::rgba8;
    } else {
        // Opaque: RGBA only where the caller wants it and takes no RGB, and
        // the conversion, which writes its own RGBA, is not to come.
        const bool rgba = request.rgba8_for(w, h) && !converted && !request.opaque_rgb8_for(w, h);
        type = rgba ? DecodedPixelType::rgba8 : DecodedPixelType::rgb8;
    }
    auto image = allocate_within(budget, w, h, type);
    if (!image) return std::move(image).take_error();
    // libheif's own arrays while it works: RGB planes, one a channel (with
    // alpha a fourth), which are then interleaved into ours. A grid's tiles
    // are each turned into RGB and pasted into them; a single image first
    // comes out of its codec as YCbCr planes of at most the same size. Planes
    // are what libheif makes on the way in any case: asking for interleaved
    // samples would have it make a further whole image from them.
    const unsigned sample = primary.deep ? 2 : 1;
    const unsigned channels = channel_count(type);
    const std::uint64_t pixels = std::uint64_t(w) * h;
    const std::uint64_t planes = pixels * sample * (primary.alpha ? 4 : 3);
    if (!budget.take(primary.grid ? planes : 2 * planes)) return fail(std::string(kMemoryLimitExceeded));

    // A grid's tiles are decoded on as many threads as the call may use,
    // each with a codec of its own (a few megabytes apiece), or on this
    // thread alone when it has none to spare.
    const std::size_t threads = parts_to_use(request.spare_processors);
    heif_context_set_max_decoding_threads(primary.context.get(), threads > 1 ? static_cast<int>(threads) : 0);
    Options options(heif_decoding_options_alloc());
    if (!options) return fail(std::string(kMemoryLimitExceeded));
    options->convert_hdr_to_8bit = 0;
    options->ignore_transformations = 0;
    heif_image* raw = nullptr;
    const heif_error error =
        heif_decode_image(primary.handle.get(), &raw, heif_colorspace_RGB, heif_chroma_444, options.get());
    Image decoded_image(raw);
    if (error.code != heif_error_Ok) return heif_failure(error, format);
    if (heif_image_get_primary_width(raw) != static_cast<int>(w) ||
        heif_image_get_primary_height(raw) != static_cast<int>(h)) {
        // The coded image disagrees with the size the header declared.
        return format_error(format, "the decoded image is not of the size its header declares");
    }
    if (auto copied = copy_samples(raw, *image, primary.deep); !copied) {
        return format_error(format, copied.error());
    }
    DecodedImage& out = *image;
    if (channels == 4 && heif_image_is_premultiplied_alpha(raw)) {
        if (primary.deep) {
            unpremultiply(out.samples16.data(), pixels, 65535);
        } else {
            unpremultiply(out.samples8.data(), pixels, 255);
        }
    }
    decoded.image = std::move(out);
    decoded.orientation = 1;  // libheif has applied irot and imir
    return decoded;
}

}  // namespace orlinex::image::detail
