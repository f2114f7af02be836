/*
 * Encodes one RGB or RGBA picture into a complete WebP file with libwebp. encode_webp fills a
 * config from the settings, imports the pixels into a picture, lets the encoder write into a
 * growing memory buffer and returns a copy of that buffer. Failures come back as texts that start
 * with "WebP encoding failed: ". The picture and the buffer are owned by local objects, so early
 * returns release them too.
 */
#include "image/encode.h"

#include <webp/encode.h>

#include <string>

#include "image/webp_picture.h"

namespace orlinex::image {
namespace {

using detail::Picture;

// libwebp's growing output buffer, released with WebPFree on every path.
class MemoryWriter {
public:
    MemoryWriter() { WebPMemoryWriterInit(&writer_); }
    ~MemoryWriter() { WebPFree(writer_.mem); }
    // A copy would free the same buffer twice.
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
    WebPMemoryWriter* get() { return &writer_; }

private:
    WebPMemoryWriter writer_{};
};

}  // namespace

// Codes without a case of their own, VP8_ENC_OK among them, read as "unknown error".
const char* webp_error_text(int error_code) {
    switch (static_cast<WebPEncodingError>(error_code)) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "out of memory while flushing the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER:
            return "missing picture data";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION:
            return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "bad picture dimensions";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
            return "partition 0 overflow";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE:
            return "write failed";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "file too big";
        case VP8_ENC_ERROR_USER_ABORT:
            return "aborted";
        default:
            return "unknown error";
    }
}

namespace {

Error encode_failure(const std::string& what) {
    return fail("WebP encoding failed: " + what);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_webp(SampleArray<std::uint8_t> pixels, std::uint32_t width,
                                              std::uint32_t height, const CompressSettings& settings,
                                              PixelLayout layout, PictureImport import) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return encode_failure("libwebp version mismatch");
    config.lossless = settings.lossless ? 1 : 0;
    config.quality = settings.encoder_quality();
    config.alpha_compression = settings.lossless ? 0 : 1;
    config.thread_level = settings.spare_processors ? 1 : 0;

    Picture picture;
    if (!picture.initialised()) return encode_failure("libwebp version mismatch");
    WebPPicture* pic = picture.get();
    // Must be set before the import, which reads it to decide whether to store ARGB or convert to
    // YUV. Lossless encoding works on ARGB, so it overrides `import`.
    pic->use_argb = settings.lossless || import == PictureImport::argb ? 1 : 0;
    pic->width = static_cast<int>(width);
    pic->height = static_cast<int>(height);
    // A failed import leaves the picture empty, and WebPEncode then reports it.
    if (layout == PixelLayout::rgb) {
        // The last argument is the row stride in bytes; rows are packed, so 100 RGB pixels take
        // 300.
        WebPPictureImportRGB(pic, pixels.data(), static_cast<int>(width * 3));
    } else {
        WebPPictureImportRGBA(pic, pixels.data(), static_cast<int>(width * 4));
    }
    pixels = {};  // the picture holds its own copy now

    if (!WebPValidateConfig(&config)) return encode_failure("invalid configuration");
    MemoryWriter writer;
    pic->writer = WebPMemoryWrite;
    // WebPMemoryWrite finds its buffer through custom_ptr, so the two are set together.
    pic->custom_ptr = writer.get();
    if (!WebPEncode(&config, pic)) return encode_failure(webp_error_text(pic->error_code));
    const WebPMemoryWriter* out = writer.get();
    // Copied out because the writer's destructor frees the libwebp buffer on return.
    return std::vector<std::uint8_t>(out->mem, out->mem + out->size);
}

}  // namespace orlinex::image
