#pragma once
// The window's picture, menu bar included, as a PNG: the back buffer read before it is shown.

#include <SDL.h>

#include <string>

namespace platform {

// False (and a line on standard error) when the file cannot be written.
bool WriteWindowPicture(SDL_Window* window, const std::string& path);

} // namespace platform
