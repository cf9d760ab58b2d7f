/*
 * Solves plane, line, segment and sphere queries in closed form, keeping no state between calls.
 * The ray and plane functions divide by the direction's component along the normal, which NonZero
 * keeps from being exactly zero, so a parallel line gives a huge but finite result. Normals need
 * not be of unit length.
 */
#include "world/geometry.h"

#include <cmath>

namespace world {

namespace {
float NonZero(float v) { return v == 0.0f ? 0.0001f : v; }
} // namespace

float RayPlaneParam(const CVector3& o, const CVector3& n, const CVector3& p, const CVector3& d)
{
    return -((o - p).Dot(n)) / NonZero(d.Dot(n));
}

CVector3 RayPlaneIntersect(const CVector3& o, const CVector3& d, const CVector3& n, const CVector3& p)
{
    return o - d * ((o - p).Dot(n) / NonZero(d.Dot(n)));
}

CVector3 LinePlanePoint(const CVector3& p, const CVector3& n, float k, const CVector3& d)
{
    CVector3 out;
    SegmentPlanePoint(p, n, k, d, &out);
    return out;
}

float PlaneDistance(const CVector3& p, const CVector3& n, float k) { return (p.Dot(n) - k) / n.Length(); }

CVector3 ClosestPointOnLine(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 u = (b - a).Normalize();
    const float t = (p - a).Dot(u) / u.Dot(u);
    return a + u * t;
}

float PointSegmentDistance(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 ab = b - a;
    const float len2 = ab.Dot(ab);
    // A segment of no length is treated as the point a.
    if (len2 == 0.0f) return (a - p).Length();
    float t = (p - a).Dot(ab) / len2;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    return (a + ab * t - p).Length();
}

// From (0, 0, -5) along +z to a unit sphere at the origin, b is -5 and disc 1, so the roots are 4
// and 6 and 4 is returned.
float RaySphereParam(const CVector3& c, float r, const CVector3& o, const CVector3& d)
{
    const CVector3 m = o - c;
    const float b = m.Dot(d);
    const float disc = b * b - m.Dot(m) + r * r;
    if (disc < 0.0f) return -1.0f;
    const float root = std::sqrt(disc);
    const float nearT = -b - root;
    const float farT = -b + root;
    if (nearT < 0.0f && farT < 0.0f) return -1.0f;
    return nearT >= 0.0f ? nearT : farT;
}

} // namespace world
