// The colours an image's samples are stored in.
#pragma once

namespace orlinex::image {

// A profile must describe the same colours as the samples to be used.
enum class ColourSpace { grey, rgb, cmyk };

}  // namespace orlinex::image
