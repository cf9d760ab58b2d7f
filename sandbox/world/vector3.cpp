/*
 * Measures angles between vectors, all through one clamped arc cosine.
 */
#include "world/vector3.h"

#include <cmath>

namespace world {

float CVector3::MaxComponent() const
{
    float m = x;
    if (y > m) m = y;
    if (z > m) m = z;
    return m;
}

float ClampedAcos(float c)
{
    // Rounding can push a unit dot product past 1, where acos gives NaN.
    if (c < -1.0f) return kPi;
    if (c > 1.0f) return 0.0f;
    return std::acos(c);
}

float CVector3::AngleTo(const CVector3& b) const
{
    if (Length() == 0.0f || b.Length() == 0.0f) return 0.0f;
    return ClampedAcos(Normalized().Dot(b.Normalized()));
}

float CVector3::AngleToUnit(const CVector3& b) const { return ClampedAcos(Dot(b)); }

float CVector3::SignedAngleTo(const CVector3& b, const CVector3& axis) const
{
    const float a = AngleTo(b);
    // From (1, 0, 0) to (-1, 0, 0) the cross product is zero, giving -pi.
    return Cross(b).Dot(axis) <= 0.0f ? -a : a;
}

} // namespace world
