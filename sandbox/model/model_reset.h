#pragma once
// Putting the model back into a clean starting state: at a place on the land, in place with a
// new height and heading (respawn), or fully. Angles are radians about the vertical axis.

#include <cstdint>

#include "world/world.h"

namespace model {

// Frames during which frame move keeps joint breaking off; counts down to -1.
extern int32_t g_nNoBreakFrames;

// What the resets ask of the rest of the application; the defaults do nothing.
class ModelResetHost {
public:
    virtual ~ModelResetHost() = default;
    // Log length and frame 0, course countdown 0.
    virtual void ClearLogAndCountdown() {}
    virtual void SetTargetChip(int chip) { (void)chip; }
    // Every ring hidden and back at its start; the compass target off.
    virtual void ResetRingsAndCompass() {}
    virtual void CallScenarioEvent(const char* name) { (void)name; }
    // Raised only while the model has a Lua state.
    virtual void CallModelEvent(const char* name) { (void)name; }
};
void SetModelResetHost(ModelResetHost* host);

// Reset of the tree of core chip i (index in the world's table).
void ResetChipOnLand(world::CWorld& world, int i, float angle);
// The same without reseeding the random sequence and without the lift.
void ResetChipPose(world::CWorld& world, int i, float angle);
// The angle that gives a chip its present heading back: the resets turn a core by it so that its
// z axis, made level, points where the chip's points now (R keeps a model's heading). The line
// script's `_AY` reads it with the opposite sign.
float ChipResetHeading(const world::CChip& chip);

// The three particle pools and the bullet pool emptied.
void EmptyPools();

void ResetModelAt(world::CWorld& world, float x, float z, float angle);
void RespawnModel(world::CWorld& world, float y, float angle);
void ResetModelFull(world::CWorld& world, float angle, bool keepPlace);

} // namespace model
