/*
 * Passes red, green, blue and alpha, in that order, to OpenGL's fixed-function current colour.
 */
#include "qel/color4.h"

#include <GL/glew.h>

namespace qel {

void color4::apply() const
{
    const GLfloat c[4] = {r, g, b, a};
    glColor4fv(c);
}

} // namespace qel
