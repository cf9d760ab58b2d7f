/*
 * Copies the GL back buffer into an image, turns it upright, makes it opaque and writes it as a
 * PNG. The window's context must be current and the frame drawn but not yet swapped.
 */
#include "platform/windowed/window_picture.h"

#include "platform/windowed/image_file.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

bool WriteWindowPicture(SDL_Window* window, const std::string& path)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    gfx::Image image;
    image.width = w;
    image.height = h;
    std::vector<gfx::Color> raw(static_cast<size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, raw.data());
    image.pixels.resize(raw.size());
    // GL delivers the bottom row first, so raw row h - 1 becomes image row 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(&raw[static_cast<size_t>(h - 1 - y) * w], w, &image.pixels[static_cast<size_t>(y) * w]);
    for (gfx::Color& c : image.pixels) c |= 0xFF000000u;
    if (gfx::WritePng(path, image)) return true;
    std::fprintf(stderr, "cannot write the screenshot %s\n", path.c_str());
    return false;
}

} // namespace platform
