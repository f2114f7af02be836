// The fuzz entry points: each takes arbitrary bytes, feeds them to one unit
// through the functions the application itself calls, and checks what comes
// back against properties that must hold for every input.
//
// They return a failure only when such a property is broken; a refusal of the
// input by the unit is an ordinary outcome. Memory errors and undefined
// behaviour are left to the sanitizers. The libFuzzer targets and the
// regression test both call these functions, so a crash input kept as a
// regression fixture replays exactly what the fuzzer ran.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"

namespace orlinex::fuzz {

using Input = std::span<const std::uint8_t>;

// Image decoding alone: decode_image, then convert_to_rgba, and the same
// samples decoded straight into RGBA.
Status image_decode(Input data);
// Embedded colour profiles: reading one from a PNG, JPEG or WebP file, judging
// it, and decoding the image with and without the conversion to sRGB.
Status image_profile(Input data);
// The whole compression: compress_image lossy (a quality taken from the
// input's size) and lossless, with the output decoded again.
Status image_compress(Input data);
// Animations kept as animated WebP (GIF and animated WebP in), with the
// output read back; stills must come out the same as without the switch.
Status image_animation(Input data);
// An EXIF block (TIFF, with or without the "Exif\0\0" prefix) through the
// shooting details: the block built from it reads back as the same block, and
// a WebP carrying it gives it back.
Status image_exif(Input data);

// HEIF and AVIF files: the header read before decoding, the colour profile,
// and the decode with and without the conversion to sRGB.
Status image_heif(Input data);

// decode_call on an arbitrary envelope, then the decoded call's arguments
// through the decoders of the command it names.
Status bridge_envelope(Input data);
// Arbitrary text as the arguments JSON of each of the three commands, decoded
// as each command decodes it.
Status bridge_args(Input data);

// parse_url on arbitrary text, and again on the normal form it writes.
Status net_url(Input data);
// The media type rule and the multipart builder of an image upload.
Status net_multipart(Input data);
// The text rules of a request: methods, header values, UTF-8 repair.
Status net_text(Input data);

struct EntryPoint {
    std::string_view name;
    Status (*run)(Input);
};

// Every entry point, by the name of its fuzz target and regression folder.
std::span<const EntryPoint> entry_points();
const EntryPoint* find_entry_point(std::string_view name);

}  // namespace orlinex::fuzz
