/*
 * Builds turns from axis and angle and expands them into matrices.
 */
#include "world/quaternion.h"

#include <cmath>

#include "world/lane_math.h"

namespace world {

CQuaternion CQuaternion::FromAxisAngle(const CVector3& u, float a)
{
    // u must be of unit length; nothing here normalises it.
    const float s = std::sin(a * 0.5f);
    return {u.x * s, u.y * s, u.z * s, std::cos(a * 0.5f)};
}

CMatrix3 CQuaternion::ToMatrix3() const { return lanes::Matrix(lanes::TurnMatrix(x, y, z, w)); }

} // namespace world
