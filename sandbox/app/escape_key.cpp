#include "app/escape_key.h"

#include <SDL.h>

namespace app {

namespace {

// Asked this recently, a wait is going on: an Esc press counts even when it was let go before
// the next look at the keyboard.
constexpr Uint32 kWaitingMs = 250;
Uint32 g_nLastAsked = 0;
bool g_bAsked = false;
bool g_bPressed = false;

int WatchEscape(void*, SDL_Event* event)
{
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE && g_bAsked &&
        SDL_GetTicks() - g_nLastAsked <= kWaitingMs)
        g_bPressed = true;
    return 1;
}

} // namespace

bool EscapePressed()
{
    static const bool watching = (SDL_AddEventWatch(WatchEscape, nullptr), true);
    (void)watching;
    if (!g_bAsked || SDL_GetTicks() - g_nLastAsked > kWaitingMs) g_bPressed = false; // a new wait
    g_bAsked = true;
    g_nLastAsked = SDL_GetTicks();
    SDL_PumpEvents();
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    const bool down = keys != nullptr && keys[SDL_SCANCODE_ESCAPE] != 0;
    if (!down && !g_bPressed) return false;
    g_bPressed = false;
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    return true;
}

} // namespace app
