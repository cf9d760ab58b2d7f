#pragma once
// Air and water forces on one chip or ball for one substep: plate drag against the wind, the
// cushion over the water surface, thinning air high up, buoyancy, water drag, spin damping,
// splashes and balloon jets.

#include "world/vector3.h"

namespace world {

class CChip;

// Computes the fluid impulse of this substep into m_vFluidForce and m_vAppliedFluidForce and
// applies it at the body's centre; may emit one splash and change the angular momentum.
void ApplyFluidForces(CChip& chip);
// ApplyFluidForces for each of the chips in turn, plates in the air several at a time in the
// chosen instruction set's lanes (lanes false: one at a time; the same results either way).
void ApplyFluidForces(CChip* const* chips, int n, bool lanes = true);
// The end of ApplyFluidForces: the fluid takes turnLoss of the angular momentum, then its impulse
// f of this substep is recorded and applied at p, the body's centre.
void TakeFluidImpulse(CChip& chip, const CVector3& f, float turnLoss, const CVector3& p);

} // namespace world
