// GIF through giflib's record-by-record reader, so that only the first frame
// is ever read: later frames stay undecoded however many there are.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "image/decoders.h"
#include "image/gif_input.h"

namespace orlinex::image::detail {
namespace {}  // namespace

Result<Decoded> decode_gif(std::span<const std::uint8_t> data, Budget& budget, const Request&) {
    // giflib keeps a pointer to this and reads through it until closed, so it is declared before
    // the handle and outlives it.
    MemoryInput input{data};
    int error = 0;
    GifHandle gif(DGifOpen(&input, read_memory, &error));
    if (!gif) return gif_failure(error);

    const auto screen_w = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const auto screen_h = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    // The whole logical screen is charged to the budget before any record is read, so an oversized
    // one fails early.
    auto image = allocate_within(budget, screen_w, screen_h, DecodedPixelType::rgba8);
    if (!image) return std::move(image).take_error();
    // The loops below rely on this clearing: pixels outside the frame and transparent ones are
    // never written.
    std::fill_n(image->samples8.data(), image->samples8.size(), std::uint8_t{0});

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gif_failure(gif->Error);
        // The trailer came before any image, so there is no frame to return.
        if (record == TERMINATE_RECORD_TYPE) return fail(std::string(kEndOfImage));
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_failure(gif->Error);
            // The last graphic control block before the frame says which
            // palette entry is transparent.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                GraphicsControlBlock gcb{};
                // A block that does not parse leaves the earlier value in place.
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks must be read up to the terminator, where block becomes
            // null, or the next record would be looked for in the middle of this one.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_failure(gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_failure(gif->Error);
        const GifImageDesc& desc = gif->Image;
        const std::int64_t right = std::int64_t(desc.Left) + desc.Width;
        const std::int64_t bottom = std::int64_t(desc.Top) + desc.Height;
        // The drawing loop has no bounds checks of its own and depends on this one. On a screen
        // 640 wide, a frame at 600 that is 100 wide ends at 700 and is refused; the animation
        // reader clips such a frame instead.
        if (desc.Left < 0 || desc.Top < 0 || desc.Width < 0 || desc.Height < 0 || right > screen_w ||
            bottom > screen_h) {
            return format_error(ImageFormat::Gif, "the first frame lies outside the logical screen");
        }
        // The frame's own palette takes precedence over the file's shared one.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (map == nullptr) return gif_failure(D_GIF_ERR_NO_COLOR_MAP);

        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        GifPixelType* indices = line.data();
        for (int n = 0; n < desc.Height; ++n) {
            if (DGifGetLine(gif.get(), indices, desc.Width) == GIF_ERROR) return gif_failure(gif->Error);
            const int row = desc.Interlace ? interlaced_row(n, desc.Height) : n;
            // With a screen 100 wide, row 3 of a frame at left 5, top 2 starts at byte (5 * 100 +
            // 5) * 4 = 2020.
            std::uint8_t* out = image->samples8.data() + (std::size_t(desc.Top + row) * screen_w + desc.Left) * 4;
            for (int x = 0; x < desc.Width; ++x, out += 4) {
                const int index = indices[x];
                if (index == transparent) continue;  // stays (0, 0, 0, 0)
                // An index past the palette's end shows as opaque black.
                if (index < map->ColorCount) {
                    out[0] = map->Colors[index].Red;
                    out[1] = map->Colors[index].Green;
                    out[2] = map->Colors[index].Blue;
                }
                // Written for both cases: an index past the palette skips the colours, which are
                // still 0 from the initial fill, and so comes out black.
                out[3] = 255;
            }
        }
        Decoded decoded;
        decoded.image = std::move(*image);
        return decoded;
    }
}

}  // namespace orlinex::image::detail
