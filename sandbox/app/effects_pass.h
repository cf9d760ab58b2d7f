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
namespace model {
struct CGameCourse;
}

namespace app {

// Tint from the eye height, light 0 and the sky box's materials from it, then the sky box
// centred on the eye; the camera's states are brought back.
void DrawSky(gfx::Device& device, const world::CWorld& world);

// In the transparent pass (its states are kept): the water tiles around the eye at the sway of
// g_nWaterFrame; every shown ring; the running course's check points with the next one marked
// (none while no course runs).
void DrawWaterTiles(gfx::Device& device);
void DrawRings(gfx::Device& device);
void DrawCourseCheckPoints(gfx::Device& device);
void DrawCourseCheckPoints(gfx::Device& device, const model::CGameCourse* course, int next);

// The three particle pools as billboards with the dust sound (when Sound is 1 and there is a
// MIDI output); then every live bullet's trail, added over the scene. Each brings back the
// opaque pass's states.
void DrawParticles(gfx::Device& device);
void DrawBullets(gfx::Device& device);

} // namespace app
