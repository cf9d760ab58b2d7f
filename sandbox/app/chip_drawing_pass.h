#pragma once
// The device passes that draw the local world: chips in their meshes, colours and tyres, balls,
// the land chip, the shadows as blended fans, and the additive jet flames and arm flashes. What
// each draws is chosen by chip_drawing and chip_shadows.

#include "app/chip_drawing.h"
#include "world/matrix.h"

namespace gfx {
class Device;
}
namespace world {
class CChip;
class CWorld;
} // namespace world

namespace app {

// Lit, unculled, additive and without depth writes: the states every jet flame is drawn in.
void SetFlameStates(gfx::Device& device);
void DrawChip(gfx::Device& device, const world::CChip& chip, const world::CWorld& world);
void DrawObject(gfx::Device& device, const world::CChip& ball);
void DrawChipEffect(gfx::Device& device, const world::CChip& chip, const world::CWorld& world);
// mode 1 draws balls and land only. behind, when given, draws after the opaque meshes and before
// the shadows.
void DrawWorld(gfx::Device& device, const world::CWorld& world, int mode, void (*behind)(gfx::Device&) = nullptr);
// Whether every pixel the opaque meshes of DrawWorld draw lies clearly nearer than the far plane,
// so that a depth of exactly 1 after them marks the pixels they left as cleared, and none of them
// leaves a pixel drawn without its depth: then what is drawn where the depth is 1 is drawn where
// nothing of them was, whatever came first.
bool WorldClearOfFarPlane(const gfx::Device& device, const world::CWorld& world, int mode);
void DrawOtherModels(gfx::Device& device, const world::CWorld& world);
void DrawObjects(gfx::Device& device, const world::CWorld& world);
void DrawChipEffects(gfx::Device& device, const world::CWorld& world);
// One mesh of g_apMeshes with material 0 in a colour (the remote models draw this way too).
void DrawColouredMesh(gfx::Device& device, int mesh, const world::CMatrix4& world, const ChipColour& colour);
// A wheel's tyre in the tyre mesh's own material, shared by every wheel.
void DrawTyre(gfx::Device& device, const world::CMatrix4& world);

} // namespace app
