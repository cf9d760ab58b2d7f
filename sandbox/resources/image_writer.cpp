/*
 * Draws into a row-major array of RGBA pixels, top row first, with colour not premultiplied by
 * alpha. Shapes reach the array through Blend, which clips and composites: Ring and Line turn the
 * distance of a pixel's centre into coverage, while FillRect, and Text built on it, fill whole
 * pixels. Later calls cover earlier ones, so the drawing order matters. WritePng passes the
 * finished rows to libpng unchanged.
 */
#include "image_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <png.h>

namespace resgen {

Canvas::Canvas(int width, int height, Rgba fill) : width_(width), height_(height), pixels_(size_t(width) * height, fill) {}

void Canvas::Blend(int x, int y, Rgba c, float coverage)
{
    // Clipping here lets the shapes overhang the canvas.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0.0f) return;
    coverage = std::min(coverage, 1.0f);
    Rgba& d = pixels_[size_t(y) * width_ + x];
    // Channels are weighted by alpha, summed, then divided by the resulting alpha. Opaque white at
    // coverage 0.5 over opaque black gives 127.5, stored as 128; over a clear pixel it stays 255
    // with alpha 128.
    const float sa = c.a / 255.0f * coverage, da = d.a / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    // Two fully clear inputs would divide by zero in mix.
    if (oa <= 0.0f) return;
    auto mix = [&](uint8_t s, uint8_t t) {
        return uint8_t(std::lround((s * sa + t * da * (1.0f - sa)) / oa));
    };
    d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), uint8_t(std::lround(oa * 255.0f))};
}

// x1 and y1 are exclusive, so an empty or reversed range draws nothing.
void Canvas::FillRect(int x0, int y0, int x1, int y1, Rgba c)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Blend(x, y, c);
}

void Canvas::Ring(float cx, float cy, float inner, float outer, Rgba c)
{
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // Each edge fades over one pixel: with outer 10, distance 9.5 is full, 10 half and
            // 10.5 none. A disc skips the inner ramp, which would leave its centre half covered.
            const float cov = std::clamp(outer - d + 0.5f, 0.0f, 1.0f) *
                              (inner <= 0.0f ? 1.0f : std::clamp(d - inner + 0.5f, 0.0f, 1.0f));
            Blend(x, y, c, cov);
        }
    }
}

void Canvas::Line(float x0, float y0, float x1, float y1, float width, Rgba c)
{
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    // Coverage ends width / 2 + 0.5 from the segment, so this padding suffices for widths from 1
    // up.
    const int minX = int(std::floor(std::min(x0, x1) - width)), maxX = int(std::ceil(std::max(x0, x1) + width));
    const int minY = int(std::floor(std::min(y0, y1) - width)), maxY = int(std::ceil(std::max(y0, y1) + width));
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            const float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // Clamping the projection to the segment rounds the ends; a zero-length line becomes a
            // dot.
            const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
            const float d = std::hypot(px - t * dx, py - t * dy);
            Blend(x, y, c, std::clamp(width * 0.5f - d + 0.5f, 0.0f, 1.0f));
        }
    }
}

namespace {
struct Glyph {
    char ch;
    uint8_t rows[7]; // 5 bits a row, bit 4 leftmost
};
constexpr Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
    {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},      {'K', {17, 18, 20, 24, 20, 18, 17}},
    {'L', {16, 16, 16, 16, 16, 16, 31}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
    {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}},
    {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
    {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},
    {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},
    {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'.', {0, 0, 0, 0, 0, 12, 12}},      {'-', {0, 0, 0, 31, 0, 0, 0}},
};
const Glyph* Find(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.ch == c) return &g;
    return nullptr;
}
} // namespace

// Five dots and a gap per character, less the last gap: "KM-H" at scale 1 is 4 * 6 - 1 = 23.
int Canvas::TextWidth(const std::string& text, int scale) { return int(text.size()) * 6 * scale - scale; }

void Canvas::Text(int x, int y, const std::string& text, int scale, Rgba c)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = Find(text[i]);
        // A character without a glyph, such as a space, still takes its cell because gx follows i.
        if (!g) continue;
        const int gx = x + int(i) * 6 * scale;
        // Row value 17 is binary 10001 and lights columns 0 and 4.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row] & (16 >> col))
                    FillRect(gx + col * scale, y + row * scale, gx + (col + 1) * scale, y + (row + 1) * scale, c);
    }
}

bool Canvas::WritePng(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, so this must precede the writing calls. A
    // failure then leaves a partial file behind.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rgba's four bytes already lie in PNG's RGBA order.
    for (int y = 0; y < height_; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&pixels_[size_t(y) * width_]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show only now.
    return std::fclose(f) == 0;
}

} // namespace resgen
