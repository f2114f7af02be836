// orlinex-pan-gif: an animated GIF that pans a window across a still GIF, for
// measuring long animations made from real photographs.
//
//   orlinex-pan-gif SOURCE.gif WIDTH HEIGHT FRAMES DELAY OUT.gif
//
// SOURCE is a paletted still (e.g. a photograph reduced to 256 colours by
// ImageMagick) larger than WIDTH × HEIGHT; frame n shows the window moved
// along a diagonal, so that every frame differs from the one before.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: orlinex-pan-gif SOURCE.gif WIDTH HEIGHT FRAMES DELAY OUT.gif\n");
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]), delay = std::atoi(argv[5]);
    int error = 0;
    GifFileType* in = DGifOpenFileName(argv[1], &error);
    if (in == nullptr || DGifSlurp(in) != GIF_OK || in->ImageCount < 1) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const SavedImage& still = in->SavedImages[0];
    const ColorMapObject* map = still.ImageDesc.ColorMap != nullptr ? still.ImageDesc.ColorMap : in->SColorMap;
    const int sw = still.ImageDesc.Width, sh = still.ImageDesc.Height;
    if (map == nullptr || sw < width || sh < height) {
        std::fprintf(stderr, "the source must be paletted and larger than the frame\n");
        return 1;
    }
    GifFileType* out = EGifOpenFileName(argv[6], false, &error);
    if (out == nullptr) return 1;
    EGifSetGifVersion(out, true);
    bool ok = EGifPutScreenDesc(out, width, height, 8, 0, map) == GIF_OK;
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType forever[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(out, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(out, sizeof app, app) == GIF_OK &&
         EGifPutExtensionBlock(out, sizeof forever, forever) == GIF_OK && EGifPutExtensionTrailer(out) == GIF_OK;
    const int span_x = sw - width, span_y = sh - height;
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int n = 0; n < frames && ok; ++n) {
        // There and back along the diagonal.
        const int phase = frames > 1 ? n * 2 * 1000 / (frames - 1) : 0;
        const int t = phase <= 1000 ? phase : 2000 - phase;
        const int x0 = span_x * t / 1000, y0 = span_y * t / 1000;
        GraphicsControlBlock gcb{};
        gcb.DelayTime = delay;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const auto size = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), ext) == GIF_OK &&
             EGifPutImageDesc(out, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; y < height && ok; ++y) {
            const GifByteType* row = still.RasterBits + std::size_t(y0 + y) * sw + x0;
            line.assign(row, row + width);
            ok = EGifPutLine(out, line.data(), width) == GIF_OK;
        }
    }
    ok = EGifCloseFile(out, &error) == GIF_OK && ok;
    DGifCloseFile(in, &error);
    return ok ? 0 : 1;
}
