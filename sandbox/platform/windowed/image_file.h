#pragma once
// Image files as 32-bit pixels: PNG (read and written), BMP, JPEG and TGA (read).

#include "platform/windowed/gfx_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct Image {
    int width = 0, height = 0;
    std::vector<Color> pixels; // rows from the top, 0xAARRGGBB
};

// The largest picture read: no side over kMaxImageSide and no more than kMaxImagePixels pixels
// (64 MB of pixels). A larger claim is refused before any pixel memory is taken.
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = 4096u * 4096u;

// False (and image untouched) when the file is missing, not a PNG or damaged.
bool ReadPng(const std::string& path, Image& image);
// A PNG, BMP, JPEG or TGA file, told apart by its contents, not its name. False (image untouched,
// the file and the reason in *why) when it is missing, of another kind or damaged.
bool ReadImage(const std::string& path, Image& image, std::string* why = nullptr);
// Writes 8-bit RGBA; false when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

// Whether a picture of width x height fits the bounds above; the reason in why when not.
bool ImageSizeAllowed(uint64_t width, uint64_t height, std::string& why);

} // namespace gfx
