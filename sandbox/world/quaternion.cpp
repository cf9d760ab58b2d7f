#include "world/quaternion.h"

#include <cmath>

namespace world {

CQuaternion CQuaternion::FromAxisAngle(const CVector3& u, float a)
{
    const float s = std::sin(a * 0.5f);
    return {u.x * s, u.y * s, u.z * s, std::cos(a * 0.5f)};
}

} // namespace world
