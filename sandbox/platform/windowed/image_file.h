#pragma once
// Reading PNG images into 32-bit pixels.

#include "platform/windowed/gfx_types.h"

#include <string>
#include <vector>

namespace gfx {

struct Image {
    int width = 0, height = 0;
    std::vector<Color> pixels; // rows from the top, 0xAARRGGBB
};

// False (and image untouched) when the file is missing, not a PNG or damaged.
bool ReadPng(const std::string& path, Image& image);
// Writes 8-bit RGBA; false when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

} // namespace gfx
