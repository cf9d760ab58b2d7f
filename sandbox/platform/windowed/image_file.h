#pragma once
// Image files as 32-bit pixels: PNG (read and written), BMP, JPEG and TGA (read).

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
// A PNG, BMP, JPEG or TGA file, told apart by its contents, not its name. False (image untouched,
// the file and the reason in *why) when it is missing, of another kind or damaged.
bool ReadImage(const std::string& path, Image& image, std::string* why = nullptr);
// Writes 8-bit RGBA; false when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

} // namespace gfx
