/*
 * Derives angles and land height from a chip's rotation and position, and cuts a chip off its
 * parent. The angle functions read the matrix rows as the chip's axes and change nothing;
 * CutOffChip alone alters the chip, its world and the view's target.
 */
#include "script/chip_queries.h"

#include <cmath>

#include "script/script_host.h"
#include "world/land.h"
#include "world/world.h"

namespace script {

using world::CChip;
using world::CMatrix3;
using world::CVector3;

namespace {

const CVector3 kUp(0.0f, 1.0f, 0.0f);
constexpr double kHalfPi = 1.5707963267948966;

} // namespace

CEulerAngles RotationEuler(const CMatrix3& r)
{
    const double yx = r.m[1][0], yy = r.m[1][1], yz = r.m[1][2];
    const double zx = r.m[2][0], zy = r.m[2][1], zz = r.m[2][2];
    CEulerAngles e;
    // The order matters: y feeds x and z, and x feeds z.
    e.y = std::atan2(zx, zz);
    e.x = std::atan2(zy * std::cos(e.y), std::fabs(zz));
    e.z = std::atan2((yz * std::sin(e.y) - yx * std::cos(e.y)) * std::cos(e.x), yy);
    return e;
}

CEulerAngles RelativeEuler(const CChip& a, const CChip& b)
{
    return RotationEuler(b.Rotation() * a.Rotation().Transposed());
}

// A level z axis is a right angle from up and reads 0; one pointing straight up reads minus half
// pi.
double ChipPitch(const CChip& c) { return kUp.AngleTo(c.Rotation().Row(2)) - kHalfPi; }

double ChipHeading(const CChip& c)
{
    const CVector3 level = c.Rotation().Row(2).RemoveComponent(kUp);
    return -CVector3(0.0f, 0.0f, 1.0f).SignedAngleTo(level, kUp);
}

double ChipRoll(const CChip& c) { return kUp.AngleTo(c.Rotation().Row(0)) - kHalfPi; }

double ChipHeightOverLand(const CChip& c)
{
    const world::CLand* land = world::g_pWorld != nullptr ? world::g_pWorld->m_pLand : nullptr;
    const float h = world::LandHeightAtFaces(land, c.m_vPos.x, c.m_vPos.y, c.m_vPos.z);
    return h >= 0.0f ? static_cast<double>(c.m_vPos.y - h) : static_cast<double>(h);
}

double CutOffChip(CChip& c, int chipNumber, int state)
{
    // The chip's own world comes first; the global one serves only when it has none.
    world::CWorld* w = c.m_pWorld != nullptr ? c.m_pWorld : world::g_pWorld;
    if (c.m_pParent == nullptr || w == nullptr) return 0.0;
    w->DetachChip(c);
    c.m_nState = state;
    ScriptHost& host = CurrentScriptHost();
    const int view = host.ViewType();
    if (view == 5 || view == 6) host.SetTargetChip(chipNumber);
    return 1.0;
}

} // namespace script
