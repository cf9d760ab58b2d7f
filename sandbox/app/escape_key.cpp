#include "app/escape_key.h"

#include <SDL.h>

namespace app {

bool EscapePressed()
{
    SDL_PumpEvents();
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (keys == nullptr || keys[SDL_SCANCODE_ESCAPE] == 0) return false;
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    return true;
}

} // namespace app
