#pragma once
// The heads-up passes at the end of the frame: the images, then the texts.

namespace gfx {
class Device;
}

namespace app {

void DrawHudImages(gfx::Device& device);
void DrawHud(gfx::Device& device);

} // namespace app
