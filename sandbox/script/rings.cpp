/*
 * Tests points against a ring's sphere and moves against its disc, whose plane follows from the
 * ring's three angles, and holds the shared table of rings.
 */
#include "script/rings.h"

namespace script {

using world::CMatrix3;
using world::CVector3;

CRing g_aRings[kMaxRings];

namespace {
constexpr float kDegree = 3.14159265358979f / 180.0f;
}

CMatrix3 CRing::Rotation() const
{
    CMatrix3 r;
    r.RotateX(m_afAngles[0] * kDegree).RotateY(m_afAngles[1] * kDegree).RotateZ(m_afAngles[2] * kDegree);
    return r;
}

bool CRing::Contains(const CVector3& p) const { return (p - m_vPos).Length() < m_fRadius; }

bool CRing::Crossed(const CVector3& prev, const CVector3& pos) const
{
    const CVector3 n = Axis();
    const CVector3 d = pos - prev;
    float nd = n.Dot(d);
    if (nd == 0.0f) nd = 0.0001f;
    const float t = n.Dot(m_vPos - prev) / nd;
    // The test is negated so that a t that is not a number also counts as no crossing.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    return (prev + d * t - m_vPos).Length() <= m_fRadius;
}

void ResetRings()
{
    for (CRing& r : g_aRings) {
        r = CRing();
        r.m_afColour[1] = 0.3f;
        r.m_afColour[2] = 1.0f;
        r.m_fRadius = 10.0f;
    }
}

} // namespace script
