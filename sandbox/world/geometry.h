#pragma once
// Ray, plane, line and sphere tests of the physics world. A plane is a normal and a point on
// it, or a normal n and an offset k with n.x = k. A zero denominator is replaced by 0.0001.

#include "world/vector3.h"

namespace world {

// t of the ray o + t d at the plane (n, p).
float RayPlaneParam(const CVector3& o, const CVector3& n, const CVector3& p, const CVector3& d);
// Point where the line o + t d meets the plane (n, p).
CVector3 RayPlaneIntersect(const CVector3& o, const CVector3& d, const CVector3& n, const CVector3& p);
// Writes the point of the line p + t d on the plane (n, k); returns 0 when the segment from p to
// p + d reaches the plane, 1 otherwise.
inline int SegmentPlanePoint(const CVector3& p, const CVector3& n, float k, const CVector3& d, CVector3* out)
{
    const float den = n.Dot(d);
    const float h = (n.Dot(p) - k) / (den == 0.0f ? 0.0001f : den);
    *out = p - d * h;
    const float t = -h;
    return (t >= 0.0f && t <= 1.0f) ? 0 : 1;
}
// The same point, without the flag.
CVector3 LinePlanePoint(const CVector3& p, const CVector3& n, float k, const CVector3& d);
// Signed distance of p from the plane (n, k).
float PlaneDistance(const CVector3& p, const CVector3& n, float k);
// Projection of p on the line through a and b (not clamped).
CVector3 ClosestPointOnLine(const CVector3& p, const CVector3& a, const CVector3& b);
// Distance of p from the segment a..b.
float PointSegmentDistance(const CVector3& p, const CVector3& a, const CVector3& b);
// Ray parameter of the first hit of the ray o + t d (d of unit length) on the sphere (c, r),
// the far root from inside, -1 when it misses.
float RaySphereParam(const CVector3& c, float r, const CVector3& o, const CVector3& d);

} // namespace world
