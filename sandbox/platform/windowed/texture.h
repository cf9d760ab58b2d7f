#pragma once
// A texture on the graphics device: 32-bit pixels, its first row at texture coordinate v = 0.

#include "platform/windowed/gfx_types.h"

#include <memory>
#include <string>

namespace gfx {

class Texture {
public:
    // A PNG, BMP, JPEG or TGA file (with or without alpha); none, with the file and the reason
    // in *why, when it cannot be read.
    static std::unique_ptr<Texture> FromFile(const std::string& path, std::string* why = nullptr);
    // Rows from the top, 0xAARRGGBB.
    static std::unique_ptr<Texture> FromPixels(int width, int height, const Color* pixels);

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    unsigned int Id() const { return id_; }
    // The least box round every texel with alpha above 0: columns left..right-1, rows
    // top..bottom-1; all 0 when there is none.
    struct Box {
        int left = 0, top = 0, right = 0, bottom = 0;
    };
    const Box& SeenTexels() const { return seen_; }
    // The least alpha of any texel (0..255); filtering gives no less.
    int LeastAlpha() const { return leastAlpha_; }

private:
    Texture() = default;
    unsigned int id_ = 0;
    int width_ = 0, height_ = 0;
    Box seen_;
    int leastAlpha_ = 0;
};

} // namespace gfx
