// orlinex-resize-dump: writes the resizing step's output for a file as a PAM
// (RGBA), so that it can be compared with another program's resize:
//
//   orlinex-resize-dump MAX_SIDE FILE OUT.pam
//
// The file is decoded and turned upright as the compression does; prints the
// output's width and height.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/decode.h"
#include "image/resize.h"

int main(int argc, char** argv) {
    using namespace orlinex::image;
    if (argc != 4) {
        std::fprintf(stderr, "usage: orlinex-resize-dump MAX_SIDE FILE OUT.pam\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto decoded = decode_image(data);
    if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.error().c_str());
        return 1;
    }
    const ImageSize from{decoded->width, decoded->height};
    const ImageSize to = fit_within(from, static_cast<std::uint32_t>(std::atol(argv[1])));
    auto rgba = convert_to_rgba(*decoded);
    if (to != from) rgba = resize_rgba(rgba, from, to);
    std::ofstream out(argv[3], std::ios::binary);
    out << "P7\nWIDTH " << to.width << "\nHEIGHT " << to.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    std::printf("%u %u\n", to.width, to.height);
    return 0;
}
