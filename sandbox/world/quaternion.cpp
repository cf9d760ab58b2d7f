#include "world/quaternion.h"

#include <cmath>

namespace world {

CQuaternion CQuaternion::FromAxisAngle(const CVector3& u, float a)
{
    const float s = std::sin(a * 0.5f);
    return {u.x * s, u.y * s, u.z * s, std::cos(a * 0.5f)};
}

CQuaternion CQuaternion::Multiply(const CQuaternion& a, const CQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

CQuaternion CQuaternion::Normalized() const
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n == 0.0f) return *this;
    const float r = 1.0f / n;
    return {x * r, y * r, z * r, w * r};
}

CMatrix3 CQuaternion::ToMatrix3() const
{
    const float sum = x * x + y * y + z * z + w * w;
    const float f = sum == 0.0f ? 1.0f : 2.0f / sum;
    return {1.0f - f * (y * y + z * z), f * (x * y + w * z), f * (x * z - w * y),
            f * (x * y - w * z), 1.0f - f * (x * x + z * z), f * (y * z + w * x),
            f * (x * z + w * y), f * (y * z - w * x), 1.0f - f * (x * x + y * y)};
}

CMatrix4 CQuaternion::ToMatrix4() const { return CMatrix4::FromMatrix3(ToMatrix3()); }

} // namespace world
