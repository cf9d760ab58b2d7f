#pragma once
// Snapshots of the model: deep copies of every chip and ball that copy back with their links
// (top chip, parent, joints' children, own joint) pointing into their own table.

#include "world/world.h"

namespace model {

// Deep copy of the first world.m_nChips slots of src into dst (empty slots get a new chip).
void CopyChips(world::CWorld& world, world::CChip** dst, world::CChip* const* src);
// Copy of the first world.m_nBalls ball slots (an empty source slot is left alone).
void RestoreBalls(world::CWorld& world, world::CChip** dst, world::CChip* const* src);

} // namespace model
