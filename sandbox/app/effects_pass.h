#pragma once
// The effect passes drawn with the meshes: the sky box with the under-water tint of light, sky
// and fog; the water tiles, rings and check points of the transparent pass; the particles and
// the bullets.

namespace gfx {
class Device;
}
namespace world {
class CWorld;
}

namespace app {

// Tint from the eye height, light 0 and the sky box's materials from it, then the sky box
// centred on the eye; the camera's states are brought back.
void DrawSky(gfx::Device& device, const world::CWorld& world);

void DrawWaterTiles(gfx::Device& device);
void DrawRings(gfx::Device& device);
void DrawCourseCheckPoints(gfx::Device& device);
void DrawParticles(gfx::Device& device);
void DrawBullets(gfx::Device& device);

} // namespace app
