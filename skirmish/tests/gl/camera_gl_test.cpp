// The camera loads into OpenGL exactly the matrices it computes, and they agree with GLU's.
#include <SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include "qel/camera.h"
#include "pinned_libraries.h"
#include "require_display.h"

using namespace qel;

namespace {
matrix44 Read(GLenum which)
{
    matrix44 m;
    glGetFloatv(which, m.m);
    return m;
}
} // namespace

TEST(CameraGl, ApplyLoadsTheComputedMatrices)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(64, 48, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    PinLoadedLibraries();

    Camera cam;
    cam.eye = vector4(400, 800, 400);
    cam.target = vector4(30, 0, -20);
    cam.fovy = 30;
    cam.far_plane = 1500;

    // Starts from a mode that apply() has to leave, so the check for GL_MODELVIEW cannot pass by
    // chance.
    glMatrixMode(GL_TEXTURE);
    cam.apply();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    // Both matrices are read now because the GLU calls below overwrite them.
    const matrix44 projection = Read(GL_PROJECTION_MATRIX);
    const matrix44 view = Read(GL_MODELVIEW_MATRIX);
    // Compared exactly, since the same computed floats should come back from OpenGL unchanged.
    EXPECT_EQ(projection, cam.projection());
    EXPECT_EQ(view, cam.view());

    glMatrixMode(GL_PROJECTION);
    // The GLU calls multiply onto the current matrix, so each needs the identity first.
    glLoadIdentity();
    gluPerspective(cam.fovy, cam.aspect, cam.near_plane, cam.far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z, cam.up[0],
              cam.up[1], cam.up[2]);
    const matrix44 glu_projection = Read(GL_PROJECTION_MATRIX);
    const matrix44 glu_view = Read(GL_MODELVIEW_MATRIX);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection.m[i], glu_projection.m[i], 1e-5f) << "projection " << i;
        // The view gets a wider tolerance because its translation is built from coordinates in the
        // hundreds; floats just below 1000 already lie about 6e-5 apart.
        EXPECT_NEAR(view.m[i], glu_view.m[i], 1e-3f) << "view " << i;
    }
    SDL_Quit();
}
