/*
 * Sets OpenGL's fixed-function fog state from the struct's fields; disable clears only the switch
 * and leaves the rest.
 */
#include "qel/fog.h"

#include <GL/glew.h>

namespace qel {

void Fog::enable() const
{
    const GLfloat c[4] = {color.x, color.y, color.z, color.w};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, c);
}

void Fog::disable() const
{
    glDisable(GL_FOG);
}

} // namespace qel
