#pragma once
// An RGBA canvas with a few anti-aliased drawing operations, written as PNG.

#include <cstdint>
#include <string>
#include <vector>

namespace resgen {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

class Canvas {
public:
    Canvas(int width, int height, Rgba fill = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgba At(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

    // Blends colour over the pixel with the given coverage 0..1.
    void Blend(int x, int y, Rgba colour, float coverage = 1.0f);
    void FillRect(int x0, int y0, int x1, int y1, Rgba colour);
    // Ring between radii inner..outer around (cx, cy); inner 0 fills a disc.
    void Ring(float cx, float cy, float inner, float outer, Rgba colour);
    void Line(float x0, float y0, float x1, float y1, float width, Rgba colour);
    // Capital letters, digits and a few signs in a 5x7 pixel face, `scale` pixels a dot.
    void Text(int x, int y, const std::string& text, int scale, Rgba colour);
    static int TextWidth(const std::string& text, int scale);

    bool WritePng(const std::string& path) const;

private:
    int width_, height_;
    std::vector<Rgba> pixels_;
};

} // namespace resgen
