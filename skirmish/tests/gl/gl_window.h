#pragma once
// A window with an OpenGL context for the window tests, and read-back of its pixels with
// y counted down from the top.
#include <SDL.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pinned_libraries.h"
#include "require_display.h"

class GlWindowTest : public ::testing::Test {
protected:
    static constexpr int W = 640;
    static constexpr int H = 480;

    // One window for the whole test program, closed at exit (opening SDL's video again after
    // SDL_Quit is not reliable). Each test starts from the same GL state.
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        if (SDL_GetVideoSurface() == nullptr) {
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            ASSERT_NE(SDL_SetVideoMode(W, H, 0, SDL_OPENGL), nullptr) << SDL_GetError();
            PinLoadedLibraries();
            static const bool close_at_exit = std::atexit(SDL_Quit) == 0;
            (void)close_at_exit;
        }
        glViewport(0, 0, W, H);
        for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(mode);
            glLoadIdentity();
        }
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
        glColor4f(1, 1, 1, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadBuffer(GL_BACK);
    }

    // RGBA of the window pixel at column x and row y counted from the top.
    std::uint32_t PixelTopDown(int x, int y) const
    {
        std::uint8_t px[4] = {0, 0, 0, 0};
        glFinish();
        glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return std::uint32_t(px[0]) | std::uint32_t(px[1]) << 8 | std::uint32_t(px[2]) << 16 | std::uint32_t(px[3]) << 24;
    }
    bool LitTopDown(int x, int y) const { return (PixelTopDown(x, y) & 0xFFFFFFu) != 0; }

    // The lit pixels of a rectangle, row by row from the top.
    std::vector<std::vector<bool>> LitRect(int x, int y, int w, int h) const
    {
        std::vector<std::vector<bool>> rows(h, std::vector<bool>(w));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) rows[j][i] = LitTopDown(x + i, y + j);
        return rows;
    }
};
