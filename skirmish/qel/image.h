#pragma once
// The engine's in-memory picture: 32-bit RGBA pixels, top row first, loaded from and saved to
// BMP (24-bit), TGA (32-bit, raw or run-length coded) and PNG files.

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// A pixel from its four channels: red in bits 0-7, then green, blue and alpha (the bytes red,
// green, blue, alpha in memory).
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

class Image {
public:
    // Readers refuse larger images before allocating them.
    static constexpr std::uint32_t MAX_SIDE = 32768;
    static constexpr std::uint64_t MAX_PIXELS = std::uint64_t(1) << 26;

    Image() = default;
    Image(std::uint32_t w, std::uint32_t h) { create(w, h); }

    // width x height pixels, all 0 (transparent black).
    void create(std::uint32_t w, std::uint32_t h);

    // The format is chosen by the last three characters of the name, case-sensitively: "tga",
    // "bmp" or "png"; any other name fails. A load first empties the image; a failed load
    // leaves it empty. A save fails, writing no file, for an image without pixels or whose
    // pixel count is not width x height.
    bool load(const std::string& name);
    bool save(const std::string& name) const;

    bool loadBmp(const std::string& name);
    bool loadTga(const std::string& name);
    bool loadPng(const std::string& name);
    bool saveBmp(const std::string& name) const;
    bool saveTga(const std::string& name) const;
    bool savePng(const std::string& name) const;

    std::uint32_t& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
    // Whether there are pixels and exactly width x height of them.
    bool writable() const { return !pixels.empty() && pixels.size() == std::size_t(width) * height; }
    // Whether a reader may make an image of this size.
    static bool acceptable_size(std::uint64_t w, std::uint64_t h)
    {
        return w <= MAX_SIDE && h <= MAX_SIDE && w * h <= MAX_PIXELS;
    }

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;

private:
    void clear();
};

} // namespace qel
