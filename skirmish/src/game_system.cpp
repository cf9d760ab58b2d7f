/*
 * Brings up SDL and a double-buffered OpenGL window in the constructor and takes SDL down in the
 * destructor. The order of steps matters: the GL attributes must be set before SDL_SetVideoMode
 * makes the context, and GLEW and the GL report need that context to be current.
 */
#include "src/game_system.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <iostream>
#include <string>

#include <GL/glew.h>
#include <SDL.h>
#include <alsa/asoundlib.h>

#include "qel/gl_info.h"
#include "qel/random.h"
#include "src/settings.h"

namespace {
// Without a sound card the sound library would print its search on standard error at every start.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
} // namespace

GameSystem::GameSystem()
{
    snd_lib_error_set_handler(QuietAlsa);
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0)
        throw std::runtime_error(SDL_GetError());
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    // A depth of 0, used when there is no video info, makes SDL_SetVideoMode take the current
    // display depth.
    const int bpp = info && info->vfmt ? info->vfmt->BitsPerPixel : 0;

    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const WindowSettings& w = get_window_settings();
    SDL_Surface* screen = nullptr;
    // Not every visual offers a 16-bit stencil: fewer bits rather than no window.
    for (int stencil : {16, 8, 0}) {
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
        screen = SDL_SetVideoMode(w.width, w.height, bpp, w.flags | SDL_OPENGL);
        if (screen) break;
    }
    if (!screen) {
        std::fprintf(stderr, "damepo\n");
        // The text is copied before SDL_Quit. SDL is shut down here because a constructor that
        // throws never gets its own destructor run.
        const std::string error = SDL_GetError();
        SDL_Quit();
        throw std::runtime_error(error);
    }
    SDL_WM_SetCaption("skirmish", "skirmish");
    glewInit();
    qel::print_gl_info(std::cout);
    qel::seed_random(std::uint32_t(std::time(nullptr)));
}

// A derived class's members are destroyed before this runs, so a joystick held by Game is closed
// while SDL is still up.
GameSystem::~GameSystem() { SDL_Quit(); }
