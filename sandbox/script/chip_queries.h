#pragma once
// The meanings of the script functions that read or change one chip or ball. Both script
// languages call these; each applies its own rule for turning an index into a chip.

#include "world/chip.h"
#include "world/matrix.h"

namespace script {

// Euler angles of a rotation whose rows are the x, y and z axes.
struct CEulerAngles {
    double x = 0.0, y = 0.0, z = 0.0;
};
CEulerAngles RotationEuler(const world::CMatrix3& r);
// Of chip b's rotation relative to chip a: R_b x transpose(R_a).
CEulerAngles RelativeEuler(const world::CChip& a, const world::CChip& b);

// Pitch, heading and roll against world up (radians). The heading turns the other way from the
// angle the resets take (model::ChipResetHeading): a chip turned by a from the world z axis
// reads -a.
double ChipPitch(const world::CChip& c);
double ChipHeading(const world::CChip& c);
double ChipRoll(const world::CChip& c);

// Height over the land below the chip (the frame list's faces); a negative land height (or no
// land under it) is returned as it is.
double ChipHeightOverLand(const world::CChip& c);

// Cuts the chip off its parent and gives it the state; makes it the camera's target in the
// views that follow one. 1 when it had a parent, else 0 and nothing changes.
double CutOffChip(world::CChip& c, int chipNumber, int state);

// Component axis (0 x, 1 y, 2 z) of a world vector expressed in the chip's own axes.
inline double InChipAxes(const world::CChip& c, const world::CVector3& v, int axis)
{
    return v.Dot(c.Rotation().Row(axis));
}
template <world::CVector3 world::CChip::*V, int Axis>
double ChipAxesComponent(const world::CChip& c)
{
    return InChipAxes(c, c.*V, Axis);
}

// The chip number of a linked chip, -1 when there is none.
inline double ChipNumber(const world::CChip* c) { return c != nullptr ? c->m_nSlot : -1; }

// A value of the joint that holds the chip; -1 when it has none.
template <float world::CJoint::*F>
double HoldingJointValue(const world::CChip& c)
{
    return c.m_pJoint != nullptr ? c.m_pJoint->*F : -1.0;
}

// The tree's top chip (the chip itself when it has none recorded).
inline const world::CChip& TreeTop(const world::CChip& c) { return c.m_pTop != nullptr ? *c.m_pTop : c; }

} // namespace script
