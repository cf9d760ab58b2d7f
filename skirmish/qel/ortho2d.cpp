/*
 * Sets a projection where one unit is one viewport pixel and reads it back from OpenGL into the
 * object, so constructing one needs a current context. Exchanging glOrtho's bottom and top makes y
 * run downwards.
 */
#include "qel/ortho2d.h"

#include <GL/glew.h>

namespace qel {

namespace {

void set_ortho(matrix44& into, bool top_down)
{
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLdouble w = viewport[2];
    const GLdouble h = viewport[3];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (top_down)
        glOrtho(0, w, h, 0, -1, 5000);
    else
        glOrtho(0, w, 0, h, -1, 5000);
    glGetFloatv(GL_PROJECTION_MATRIX, into.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

} // namespace

Ortho2D::Ortho2D()
{
    set_ortho(*this, false);
}

Ortho2DTopDown::Ortho2DTopDown()
{
    set_ortho(*this, true);
}

} // namespace qel
