/*
 * Draws flat shapes over the scene: the public functions turn their points into bottom-left window
 * coordinates and hand four corners to draw_corners, which brackets the immediate-mode drawing
 * with its matrix and depth changes.
 */
#include "src/draw_2d.h"

#include <GL/gl.h>

#include "qel/matrix_snapshot.h"
#include "qel/ortho2d.h"
#include "src/settings.h"

std::array<float, 2> screen_to_window(const float* p, int width, int height)
{
    // The factors are 1/640 and 1/480; in a 1280 x 960 window the point (320, 120) becomes (640,
    // 720).
    return {p[0] * float(width) * 0.0015625f, (480.0f - p[1]) * float(height) * 0.0020833334f};
}

namespace {

// Four corners with the texture coordinates (0, 0), (0, 1), (1, 1), (1, 0) in order.
void draw_corners(GLenum mode, const std::array<float, 2> (&corners)[4])
{
    const qel::MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
    const qel::MatrixSnapshot projection(GL_PROJECTION_MATRIX);
    qel::Ortho2D();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    static const float tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    glBegin(mode);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(tex[i][0], tex[i][1]);
        glVertex2f(corners[i][0], corners[i][1]);
    }
    glEnd();
    // Both depth states are switched on here whatever they were before the call.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

} // namespace

void draw_quad(const float* p0, const float* p1, const float* p2, const float* p3, int width, int height)
{
    const std::array<float, 2> corners[4] = {screen_to_window(p0, width, height), screen_to_window(p1, width, height),
                                             screen_to_window(p2, width, height), screen_to_window(p3, width, height)};
    draw_corners(GL_QUADS, corners);
}

void draw_rect(const float* a, const float* b, int width, int height)
{
    // With a at the top left and b at the bottom right, the corners run counterclockwise from a,
    // which gets texture coordinate (0, 0).
    const float p1[2] = {a[0], b[1]};
    const float p3[2] = {b[0], a[1]};
    draw_quad(a, p1, b, p3, width, height);
}

void drawOutline(const float* a, const float* b)
{
    const float h = float(get_window_settings().height);
    const std::array<float, 2> corners[4] = {{a[0], h - a[1]}, {a[0], h - b[1]}, {b[0], h - b[1]}, {b[0], h - a[1]}};
    draw_corners(GL_LINE_LOOP, corners);
}
