// The window tests' ground: an SDL 1.2 window with an OpenGL context opens and draws.
#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "pinned_libraries.h"
#include "require_display.h"

TEST(GlContext, OpensWindowClearsAndReadsBack)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Attributes count only for a context made afterwards, so this must precede
    // SDL_SetVideoMode().
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ASSERT_NE(SDL_SetVideoMode(64, 48, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    PinLoadedLibraries();
    // Without a current context glGetString() returns null.
    ASSERT_NE(glGetString(GL_VERSION), nullptr);

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char px[4] = {0, 0, 0, 0};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // Red alone is full, which a black or white window would not match. Alpha is left out, as a
    // window need not store it.
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    SDL_Quit();
}
