#pragma once
// The game's 2D drawing over the 3D scene: quads and rectangles on a 640 x 480 screen with the
// origin at the top left, mapped to the configured window size, and outlines in window pixels.
// Depth test and depth writes are off while they draw; both matrices are restored after.

#include <array>

// A point of the 640 x 480 screen in window pixels with the origin at the bottom left.
std::array<float, 2> screen_to_window(const float* p, int width, int height);

void draw_quad(const float* p0, const float* p1, const float* p2, const float* p3, int width, int height);
void draw_rect(const float* a, const float* b, int width, int height);
// The rectangle spanned by a and b, in window pixels with y down, as a line loop.
void drawOutline(const float* a, const float* b);
