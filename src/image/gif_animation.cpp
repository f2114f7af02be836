// The frames of an animated GIF as browsers play them. giflib reads the file
// record by record, so that one frame is decoded at a time however many there
// are; each is drawn onto the logical screen, which is then cleared, restored
// or kept for the next one as the frame's disposal method says.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/handle.h"
#include "image/animation_frames.h"
#include "image/decoders.h"
#include "image/gif_input.h"

namespace orlinex::image::detail {
namespace {

std::uint32_t le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// A frame's rectangle clipped to the screen: columns x0..x1, rows y0..y1.
struct Rect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class GifSource final : public FrameSource {
public:
    GifSource(std::span<const std::uint8_t> data, const GifLayout& layout) : input_{data} {
        width_ = layout.width;
        height_ = layout.height;
        // A GIF without the looping extension plays once; with it, the count
        // is the repetitions after the first play, and 0 means for ever.
        loop_count_ = layout.loops < 0 ? 1 : layout.loops == 0 ? 0 : std::min(layout.loops + 1, 65535);
    }

    Status open() {
        int error = 0;
        gif_.reset(DGifOpen(&input_, read_memory, &error));
        if (!gif_) return gif_failure(error);
        // Browsers start from a transparent screen and clear to it as well:
        // the background colour of the header is not shown.
        canvas_.assign(std::size_t(width_) * height_ * 4, 0);
        return ok_status();
    }

    Result<bool> next(const std::uint8_t*& canvas, int& duration_ms) override {
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_.get(), &record) == GIF_ERROR) return gif_failure(gif_->Error);
            if (record == TERMINATE_RECORD_TYPE) return false;
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return gif_failure(gif_->Error);
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                    GraphicsControlBlock read{};
                    if (DGifExtensionToGCB(block[0], block + 1, &read) == GIF_OK) gcb = read;
                }
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return gif_failure(gif_->Error);
                }
                continue;
            }
            if (record == IMAGE_DESC_RECORD_TYPE) break;
        }
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) return gif_failure(gif_->Error);
        const GifImageDesc& desc = gif_->Image;
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
        if (map == nullptr) return gif_failure(D_GIF_ERR_NO_COLOR_MAP);

        dispose_previous();
        const Rect rect = clip(desc);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) save(rect);
        if (auto drawn = draw(desc, *map, gcb.TransparentColor); !drawn) return Error{drawn.error()};
        disposal_ = gcb.DisposalMode;
        rect_ = rect;

        // Delays of 0 and 1 hundredths play as 100 ms in browsers.
        duration_ms = gcb.DelayTime <= 1 ? 100 : gcb.DelayTime * 10;
        canvas = canvas_.data();
        return true;
    }

    std::size_t position() const override { return input_.pos; }

private:
    Rect clip(const GifImageDesc& desc) const {
        auto clamp = [](std::int64_t v, std::uint32_t hi) {
            return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, hi));
        };
        return {clamp(desc.Left, width_), clamp(desc.Top, height_), clamp(std::int64_t(desc.Left) + desc.Width, width_),
                clamp(std::int64_t(desc.Top) + desc.Height, height_)};
    }

    void save(const Rect& r) {
        const std::size_t row = std::size_t(r.x1 - r.x0) * 4;
        saved_.resize(row * (r.y1 - r.y0));
        for (std::uint32_t y = r.y0; y < r.y1 && row != 0; ++y) {
            std::memcpy(saved_.data() + (y - r.y0) * row, canvas_.data() + (std::size_t(y) * width_ + r.x0) * 4, row);
        }
    }

    void dispose_previous() {
        const Rect& r = rect_;
        const std::size_t row = std::size_t(r.x1 - r.x0) * 4;
        for (std::uint32_t y = r.y0; y < r.y1 && row != 0; ++y) {
            std::uint8_t* out = canvas_.data() + (std::size_t(y) * width_ + r.x0) * 4;
            if (disposal_ == DISPOSE_BACKGROUND) {
                std::memset(out, 0, row);
            } else if (disposal_ == DISPOSE_PREVIOUS) {
                std::memcpy(out, saved_.data() + (y - r.y0) * row, row);
            }
        }
        disposal_ = DISPOSAL_UNSPECIFIED;
    }

    // Draws the frame's lines onto the screen; parts outside it are read and
    // dropped. Fails, with the frame half drawn, when its data is damaged.
    Status draw(const GifImageDesc& desc, const ColorMapObject& map, int transparent) {
        line_.resize(static_cast<std::size_t>(std::max(desc.Width, 0)));
        for (int n = 0; n < desc.Height; ++n) {
            if (DGifGetLine(gif_.get(), line_.data(), desc.Width) == GIF_ERROR) return gif_failure(gif_->Error);
            const std::int64_t y = std::int64_t(desc.Top) + (desc.Interlace ? interlaced_row(n, desc.Height) : n);
            if (y < 0 || y >= height_) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const std::int64_t cx = std::int64_t(desc.Left) + x;
                const int index = line_[static_cast<std::size_t>(x)];
                if (cx < 0 || cx >= width_ || index == transparent) continue;
                std::uint8_t* out = canvas_.data() + (std::size_t(y) * width_ + std::size_t(cx)) * 4;
                // An index past the palette's end shows as opaque black.
                if (index < map.ColorCount) {
                    out[0] = map.Colors[index].Red;
                    out[1] = map.Colors[index].Green;
                    out[2] = map.Colors[index].Blue;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                out[3] = 255;
            }
        }
        return ok_status();
    }

    MemoryInput input_;
    GifHandle gif_;
    std::vector<std::uint8_t> canvas_;
    std::vector<std::uint8_t> saved_;  // the rectangle a "previous" disposal restores
    std::vector<GifPixelType> line_;
    int disposal_ = DISPOSAL_UNSPECIFIED;  // of the frame last shown
    Rect rect_;
};

// Skips the data sub-blocks at `pos`; false when the file ends within them.
// With `use`, each block is handed over first.
template <typename Use>
bool skip_sub_blocks(std::span<const std::uint8_t> d, std::size_t& pos, Use use) {
    for (;;) {
        if (pos >= d.size()) return false;
        const std::size_t len = d[pos++];
        if (len == 0) return true;
        if (d.size() - pos < len) return false;
        use(d.subspan(pos, len));
        pos += len;
    }
}

}  // namespace

GifLayout scan_gif(std::span<const std::uint8_t> d) {
    GifLayout layout;
    if (d.size() < 13) return layout;
    layout.width = le16(&d[6]);
    layout.height = le16(&d[8]);
    std::size_t pos = 13;
    if (d[10] & 0x80) pos += 3u << ((d[10] & 7) + 1);
    while (pos < d.size()) {
        const std::uint8_t introducer = d[pos++];
        if (introducer == 0x21) {
            if (pos >= d.size()) break;
            const std::uint8_t label = d[pos++];
            bool first = true, looping = false;
            const bool whole = skip_sub_blocks(d, pos, [&](std::span<const std::uint8_t> block) {
                if (label != 0xFF) return;
                if (first) {
                    looping = block.size() == 11 && (std::memcmp(block.data(), "NETSCAPE2.0", 11) == 0 ||
                                                     std::memcmp(block.data(), "ANIMEXTS1.0", 11) == 0);
                } else if (looping && block.size() >= 3 && block[0] == 1 && layout.loops < 0) {
                    layout.loops = static_cast<int>(le16(&block[1]));
                }
                first = false;
            });
            if (!whole) break;
        } else if (introducer == 0x2C) {
            if (d.size() - pos < 9) break;
            const std::uint8_t flags = d[pos + 8];
            const std::uint64_t rect = std::uint64_t(le16(&d[pos + 4])) * le16(&d[pos + 6]);
            pos += 9;
            if (flags & 0x80) pos += 3u << ((flags & 7) + 1);
            if (pos >= d.size()) break;
            ++pos;  // the LZW code size
            if (!skip_sub_blocks(d, pos, [](std::span<const std::uint8_t>) {})) break;
            ++layout.frames;
            layout.frame_pixels += rect;
        } else {
            break;  // the trailer, or a block giflib would refuse
        }
    }
    return layout;
}

std::uint64_t gif_source_bytes(std::uint32_t width, std::uint32_t height) {
    // The screen and, at most, a copy of it for a "previous" disposal.
    return 2 * std::uint64_t(width) * height * 4;
}

Result<std::unique_ptr<FrameSource>> open_gif_animation(std::span<const std::uint8_t> data) {
    const GifLayout layout = scan_gif(data);
    auto source = std::make_unique<GifSource>(data, layout);
    if (auto opened = source->open(); !opened) return Error{opened.error()};
    return std::unique_ptr<FrameSource>(std::move(source));
}

}  // namespace orlinex::image::detail
