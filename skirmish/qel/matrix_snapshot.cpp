#include "qel/matrix_snapshot.h"

#include <GL/glew.h>

namespace qel {

MatrixSnapshot::MatrixSnapshot(unsigned which)
{
    // Only the three matrix queries are read: another enumerator may return more than 16 values.
    switch (which) {
    case GL_PROJECTION_MATRIX:
        mode_ = GL_PROJECTION;
        break;
    case GL_TEXTURE_MATRIX:
        mode_ = GL_TEXTURE;
        break;
    case GL_MODELVIEW_MATRIX:
    default:
        which = GL_MODELVIEW_MATRIX;
        mode_ = GL_MODELVIEW;
        break;
    }
    glGetFloatv(which, matrix_.m);
}

MatrixSnapshot::~MatrixSnapshot()
{
    GLint current = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &current);
    glMatrixMode(mode_);
    glLoadMatrixf(matrix_.m);
    glMatrixMode(static_cast<GLenum>(current));
}

} // namespace qel
