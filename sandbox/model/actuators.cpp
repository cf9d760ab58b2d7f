#include "model/actuators.h"

#include "platform/mesh_data.h"
#include "platform/random.h"
#include "world/bullet_pool.h"
#include "world/environment.h"
#include "world/land_loader.h"
#include "world/particle_pool.h"

#include <algorithm>
#include <cmath>

namespace model {

using world::CChip;
using world::CVector3;
using world::CWorld;

namespace {

CVector3 DirectionVector(int dir)
{
    switch (dir & 3) {
    case 1: return {1.0f, 0.0f, 0.0f};
    case 2: return {0.0f, 0.0f, -1.0f};
    case 3: return {-1.0f, 0.0f, 0.0f};
    default: return {0.0f, 0.0f, 1.0f};
    }
}

// A part torn off the core's tree runs down on its saved power.
void RunDownTornOff(CChip& c, const CChip* core)
{
    if (c.m_pTop == nullptr || c.m_pTop == core || c.m_pTop->m_nState < world::kChipCutOff) return;
    c.m_fPower = c.m_fSavedPower;
    if (c.m_pTop->m_nState == world::kChipCutOff) c.m_fSavedPower *= 0.95f;
    else c.m_fSavedPower = 0.0f;
    if (std::fabs(c.m_fSavedPower) < 1.0f) c.m_fSavedPower = 0.0f;
}

bool IsDrivenWheel(const CChip& c)
{
    const bool wheel = world::IsWheelType(c.m_nType);
    return world::g_abRegulation[world::kRegTorque] && wheel && c.m_fPower != 0.0f;
}

// A wheel's shape carries its mount: the factory turns the cylinder's y axis onto the axle
// joint's axis (the side the wheel sits on) and keeps the chip's frame that of its axle chip.
// So the drive torque acts about the shape's y axis, row 1 of the initial orientation in chip
// coordinates, and the reaction on the parent of a WHEEL is the same torque reversed. For
// every other chip the initial orientation is the identity and this is the chip's own y axis.
// A model file's ANGLE on a wheel tilts the axle about the side's hinge axis (90 lays it flat).
// Returns the torque's size.
float DriveWheel(CChip& c, float k)
{
    const float t = k * c.m_fPower / (1.0f + 0.01f * c.m_vAngVel.Length());
    const CVector3 axle(c.m_mInitial.m[1][0], c.m_mInitial.m[1][1], c.m_mInitial.m[1][2]);
    c.ApplyLocalTorque(axle * t);
    if (c.m_nType == world::kTypeWheel && c.m_pParent != nullptr) c.m_pParent->ApplyTorque(c.ShapeAxis() * -t);
    return std::fabs(t);
}

// An ARM fires when its energy and power reach its cap: the recoil on the chip, a ray at the
// land along the shot and the bullet. Returns the recoil's size (0 when it does not fire).
float FireArm(const CWorld& w, CChip& c, float k)
{
    const float cap = c.m_fEnergyCap;
    if (!(cap > 0.0f) || c.m_fEnergy < cap || c.m_fPower < cap) return 0.0f;
    const CVector3 d = c.WorldVector(DirectionVector(c.m_nDir));
    c.ApplyForceAt(d * (-k * cap), c.m_vPos);
    c.m_fEnergy = -5000.0f;
    const CVector3 v = c.m_vVel * (w.m_fStep * static_cast<float>(w.m_nSubsteps)) + d * (10.0f * 30.0f / 30.0f);
    const CVector3 dir = v.Normalized();
    float distance = 100000.0f;
    platform::RayHit hit;
    if (world::g_pLandMesh != nullptr &&
        world::g_pLandMesh->IntersectRay({c.m_vPos.x, c.m_vPos.y, c.m_vPos.z}, {dir.x, dir.y, dir.z}, &hit))
        distance = hit.distance;
    if (world::g_pBulletPool != nullptr)
        world::g_pBulletPool->Fire(&c, c.m_vPos, v, cap, 0.3f * std::min(std::sqrt(cap * 0.000008f), 2.5f), distance,
                                   c.m_vPos + dir * distance);
    return std::fabs(k * cap);
}

// The exhaust of a jet whose EFFECT is 1 to 4 (compared exactly) into the jet pool; every
// random draw in the order the shared sequence expects.
void EmitExhaust(const CChip& c)
{
    const int effect =
        c.m_fEffect == 1.0f ? 1 : c.m_fEffect == 2.0f ? 2 : c.m_fEffect == 3.0f ? 3 : c.m_fEffect == 4.0f ? 4 : 0;
    world::CParticlePool* pool = world::g_pJetPool;
    if (effect == 0 || pool == nullptr) return;
    const int n = world::ExhaustParticleCount(c.m_fPower);
    if (n <= 0) return;
    const CVector3 ve = c.WorldVector(CVector3(0.0f, -1.0f, 0.0f)) * (c.m_fPower * 0.00002f);
    const CVector3 trail = c.m_vVel * 0.033333335f - ve;
    for (int p = 0; p < n; ++p) {
        CVector3 pos = c.m_vPos + trail * (static_cast<float>(p) / static_cast<float>(n));
        CVector3 vel = ve;
        float life = 1.0f, growth = 0.08f, step = 0.0f;
        switch (effect) {
        case 1:
            life = 0.5f + 0.0002f * static_cast<float>(platform::Rand() % 100);
            step = 0.02f;
            break;
        case 2: {
            life = 0.7f + 0.0002f * static_cast<float>(platform::Rand() % 1000);
            pos += ve * 2.0f;
            const float jz = static_cast<float>(platform::Rand() % 100 - 50) * 0.0005f;
            const float jy = static_cast<float>(platform::Rand() % 100 - 50) * 0.0005f;
            const float jx = static_cast<float>(platform::Rand() % 100 - 50) * 0.0005f;
            vel += CVector3(jx, jy, jz);
            step = 0.003f;
            break;
        }
        case 3:
            life = 1.0f + 0.0002f * static_cast<float>(platform::Rand() % 100);
            step = 0.005f;
            break;
        default: growth = 0.01f; break;
        }
        pool->Emit(pos, vel, CVector3(), growth, life, step, 1.0f, 1.0f, 1.0f);
    }
}

// A jet under J: OPTION 1 lifts straight up, OPTION 2 only counts (its lift is the air's),
// any other pushes along the chip's y axis and blows exhaust, J or not. Returns the thrust's
// size counted.
float DriveJet(CChip& c, float k)
{
    const bool jet = world::g_abRegulation[world::kRegJet] != 0;
    const float f = k * c.m_fPower;
    if (c.m_fOption == 1.0f) {
        if (!jet) return 0.0f;
        c.ApplyForceAt(CVector3(0.0f, f, 0.0f), c.m_vPos);
        return std::fabs(f);
    }
    if (c.m_fOption == 2.0f) return jet ? std::fabs(f) : 0.0f;
    float sum = 0.0f;
    if (jet) {
        c.ApplyForceAt(c.WorldVector(CVector3(0.0f, 1.0f, 0.0f)) * f, c.m_vPos);
        sum = std::fabs(f);
    }
    EmitExhaust(c);
    return sum;
}

} // namespace

float ActuatorFactor(const CWorld& world) { return static_cast<float>(world.m_nSubsteps) / 6.0f; }

float DriveActuators(CWorld& w)
{
    const float k = ActuatorFactor(w);
    float sum = 0.0f;
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        RunDownTornOff(c, w.m_apChips[0]);
        if (c.m_pTop == nullptr) continue;
        if (IsDrivenWheel(c)) sum += DriveWheel(c, k);
        else if (c.m_nType == world::kTypeArm) sum += FireArm(w, c, k);
        else if (c.m_nType == world::kTypeJet) sum += DriveJet(c, k);
    }
    return sum;
}

} // namespace model
