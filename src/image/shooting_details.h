// The shooting details of a photo (camera, lens, exposure, when it was
// taken) carried over into the WebP as a fresh EXIF block of their own,
// without anything that tells where it was taken or who owns the camera.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace orlinex::image {

enum class DetailsOutcome {
    none,    // no EXIF block, or one without any shooting detail
    kept,    // the details are in the output
    broken,  // the source's EXIF block could not be read; the details were left out
};

std::string_view details_word(DetailsOutcome outcome);  // "none", "kept", "broken"

// The EXIF block of a JPEG, PNG or WebP file, pointing into `file`: a TIFF
// structure, with the "Exif\0\0" prefix where the file stores one. Empty for
// none, and for other formats.
std::span<const std::uint8_t> find_exif(std::span<const std::uint8_t> file);

struct ShootingDetails {
    DetailsOutcome outcome = DetailsOutcome::none;
    // With `kept`: the new block, a TIFF structure without the prefix, as a
    // WebP EXIF chunk holds it.
    std::vector<std::uint8_t> exif;
};

// Reads `exif` and builds a block of the shooting details alone: make, model,
// lens make and model, date and time original with its offset, exposure time,
// f-number, ISO, focal length, flash, white balance, exposure program and
// bias, metering mode; Orientation 1 (the pixels are upright) and the
// output's pixel dimensions. Never fails: an unreadable block is `broken`.
ShootingDetails shooting_details(std::span<const std::uint8_t> exif, std::uint32_t width, std::uint32_t height);

// The WebP file `webp` with `exif` as its EXIF chunk (an extended file with
// the EXIF flag set). Fails only when libwebp's container code does.
Result<std::vector<std::uint8_t>> attach_exif(std::span<const std::uint8_t> webp, std::span<const std::uint8_t> exif);

}  // namespace orlinex::image
