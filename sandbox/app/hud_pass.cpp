#include "app/hud_pass.h"

namespace app {

// Not drawn yet.
void DrawHudImages(gfx::Device&) {}
void DrawHud(gfx::Device&) {}

} // namespace app
