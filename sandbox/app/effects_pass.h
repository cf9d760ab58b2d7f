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
//
// While the sky is held, the sky box is not drawn at once but kept with the states of the
// moment, and the device is left as the drawn sky leaves it: DrawHeldSky then draws it over
// everything, as if it had been drawn when asked for (before anything else draws), and
// DrawHeldSkyBehind only where the depth is still that of the clear, which leaves the same
// picture when what was drawn since lies clearly nearer than the far plane, depth written.
// A sky asked for while one is held first draws the held one.
void DrawSky(gfx::Device& device, const world::CWorld& world);
void HoldSky(bool on); // off drops a sky still held
void DrawHeldSky(gfx::Device& device);
void DrawHeldSkyBehind(gfx::Device& device);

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
