/*
 * Reads the pixels in OpenGL's bottom-up order, then copies them into a second image turned the
 * right way up.
 */
#include "qel/frame_capture.h"

#include <GL/glew.h>

namespace qel {

Image capture_frame_buffer(unsigned buffer)
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const auto w = static_cast<std::uint32_t>(viewport[2] > 0 ? viewport[2] : 0);
    const auto h = static_cast<std::uint32_t>(viewport[3] > 0 ? viewport[3] : 0);
    Image read(w, h);
    if (w > 0 && h > 0) {
        glReadBuffer(buffer);
        // At 4, rows of four-byte pixels have no gaps; at 8, an odd width would add padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, read.pixels.data());
        glReadBuffer(GL_BACK);
    }
    Image shot(w, h);
    // With h = 480, row 0 takes row 479 of what was read.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) shot.at(x, y) = read.at(x, h - 1 - y) | 0xFF000000u;
    return shot;
}

} // namespace qel
