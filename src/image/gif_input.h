// Reading a GIF held in memory with giflib: the file handle, the read
// callback, giflib's error codes as our failure texts, and the row order of
// an interlaced frame. Shared by the still decoder and the animation reader.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/handle.h"
#include "image/decoders.h"

namespace orlinex::image::detail {

inline void close_gif(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}
using GifHandle = Handle<GifFileType, close_gif>;

struct MemoryInput {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

// giflib's read callback; a short count tells giflib the data has ended.
inline int read_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), in->data.size() - in->pos);
    if (n != 0) std::memcpy(out, in->data.data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

inline Error gif_failure(int code) {
    switch (code) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON:
            return fail(std::string(kUnexpectedEnd));
        case D_GIF_ERR_NOT_ENOUGH_MEM:
            return fail(std::string(kMemoryLimitExceeded));
        default: {
            const char* text = GifErrorString(code);
            return format_error(ImageFormat::Gif, text != nullptr ? text : "");
        }
    }
}

// The row that the n-th line of an interlaced frame belongs to: four passes
// starting at rows 0, 4, 2 and 1, stepping 8, 8, 4 and 2.
inline int interlaced_row(int n, int height) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < rows) return kStart[pass] + n * kStep[pass];
        n -= rows;
    }
    return height - 1;
}

}  // namespace orlinex::image::detail
