#pragma once
// The heads-up passes at the end of the frame: the images, then the texts, from the overlay's
// inputs gathered from the program's state, drawn with the overlay's sprite, images and fonts.

#include "app/hud.h"

namespace gfx {
class Device;
}

namespace app {

// What the overlay shows for a back buffer of width x height.
HudInput GatherHudInput(int width, int height);

// Each builds its part of the frame's draw list and draws it; nothing without the sprite.
void DrawHudImages(gfx::Device& device);
void DrawHud(gfx::Device& device);

} // namespace app
