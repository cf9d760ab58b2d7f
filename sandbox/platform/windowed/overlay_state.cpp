/*
 * Sets OpenGL's fixed-function state directly for 2D drawing and leaves its return to the device's
 * Reapply, so the device must outlive the object.
 */
#include "platform/windowed/overlay_state.h"

#include "platform/windowed/device.h"

#include <GL/gl.h>

namespace gfx {

OverlayState::OverlayState(Device& device, int alphaRef) : device_(device)
{
    glViewport(0, 0, device.Width(), device.Height());
    glDepthRange(0, 1);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, static_cast<float>(alphaRef) / 255.0f);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing the height as bottom and 0 as top puts y 0 at the upper edge.
    glOrtho(0, device.Width(), device.Height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

OverlayState::~OverlayState() { device_.Reapply(); }

} // namespace gfx
