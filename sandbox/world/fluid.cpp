// Air and water forces on chips and balls, one at a time and plates in the air in lanes.
#include "world/fluid.h"

#include <cmath>

#include "platform/random.h"
#include "world/chip.h"
#include "world/chip_rules.h"
#include "world/environment.h"
#include "world/joint.h"
#include "world/particle_pool.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

namespace {

void Splash(const CChip& chip, float speed)
{
    const int a = platform::Rand() % 200 + 2;
    if (!(a < static_cast<int>(speed))) return;
    const int b = platform::Rand() % 100;
    float life = static_cast<float>(b) * 0.0002f + 1.0f - 0.01f;
    life = life < 0.0f ? 0.0f : (life > 2.0f ? 2.0f : life);
    const CVector3& v = chip.m_vVel;
    if (g_pSplashPool)
        g_pSplashPool->Emit(chip.m_vPos, {v.x * 0.01f, std::fabs(v.y) * 0.016666668f + 0.02f, v.z * 0.01f},
                            {0, -0.005f, 0}, 0.08f, life, 0.04f, 1, 1, 1);
}

// Whether ApplyFluidForces takes the chip through its air branch alone: air on, not a cowl, not
// a balloon jet, a plate, clear above the water's splash band (so no draw and no water).
bool PlateInAir(const CChip& c)
{
    if (!g_abRegulation[kRegAir] || c.IsCowl() || c.m_nShape == kShapeEllipsoid) return false;
    if (c.m_nType == kTypeJet && (c.m_fOption == 1.0f || c.m_fOption == 2.0f)) return false;
    return c.m_vPos.y > g_fWaterLevel + 0.3f;
}

} // namespace

void ApplyFluidForces(CChip* const* chips, int n, bool lanes)
{
    if (!lanes) {
        for (int i = 0; i < n; ++i) ApplyFluidForces(*chips[i]);
        return;
    }
    CChip* group[wide::kChipsAtOnce];
    int g = 0;
    for (int i = 0; i < n; ++i) {
        CChip& c = *chips[i];
        if (!PlateInAir(c)) {
            // Other chips may draw for splashes; the plates touch nothing but themselves, so the
            // draws keep their order.
            ApplyFluidForces(c);
            continue;
        }
        group[g++] = &c;
        if (g == wide::kChipsAtOnce) {
            wide::Chosen().platesInAir(group, g);
            g = 0;
        }
    }
    if (g > 0) wide::Chosen().platesInAir(group, g);
}

void ApplyFluidForces(CChip& chip)
{
    const CWorld& world = *chip.m_pWorld;
    const CVector3 g = world.m_vGravity;
    const float dt = world.m_fDt;
    const CVector3 v = chip.m_vVel;
    const CVector3 p = chip.m_vPos;
    const CVector3 wind = g_vWind;
    const float m = chip.m_fMass;
    const float water = g_fWaterLevel;

    int shape = chip.m_nShape;
    float sx = chip.m_vSize.x, sz = chip.m_vSize.z;
    float drag = chip.m_fDrag;
    float volume = chip.m_fVolume;
    if (chip.m_nType == kTypeJet && (chip.m_fOption == 1.0f || chip.m_fOption == 2.0f)) {
        drag = 0.1f;
        shape = kShapeEllipsoid;
        float r = 0.2f * static_cast<float>(
                             std::pow(std::fabs(chip.m_fPower * g_nSubsteps * 0.16666666666666666), 1.0 / 3.0));
        if (r < 0.5f) r = 0.5f;
        sx = sz = 0.3f * r;
        const float h = sx / 2;
        volume = static_cast<float>(h * h * h * 4 * 1.0471975511965976);
    }

    CVector3 f;
    chip.m_vFluidForce = f;
    if (!g_abRegulation[kRegAir] || chip.IsCowl()) return;

    const CVector3 rel = v - wind;
    // Every chip is a plate whose normal is its y axis.
    const CVector3 axis = chip.ShapeAxis();
    CVector3 nv = axis.Dot(v) < 0.0f ? -axis : axis;
    lanes::Facing<float> facing = lanes::FacingWind(lanes::Lanes1(axis), lanes::Lanes1(rel));
    const float s = v.Length();

    float c1;
    if (shape == kShapeEllipsoid) {
        nv = v.Normalized();
        facing.nr = lanes::Lanes1(rel.Normalized());
        c1 = facing.c2 = ((s * 0.027777778f + 5.0f) / sx) * 0.033333335f;
    } else {
        c1 = nv.Dot(v.Normalize());
    }

    if (p.y >= water - 0.3f && p.y <= water + 0.3f) Splash(chip, s);

    if (p.y <= water) {
        const CChip* top = chip.m_pTop;
        if (p.y <= water - 100.0f && top && top->m_nTreeChips > 2)
            f += (p - top->m_vTreeCoG) * ((p.y - water + 100.0f) * m * 0.01f);
        f += (-g * m - g * (1100.0f * volume - m)) * dt;
        f += -v.Normalize() * (s * s * 1.225f * dt);
        f += -nv * (drag * s * s * c1 * sx * sz * 1.225f * dt * 0.5f * 30.0f * 30.0f);
        TakeFluidImpulse(chip, f, 0.01f, p);
    } else {
        const lanes::AirForce<float> air = lanes::AirOn(facing, v.y, p.y, p.y - water, s, m, drag, sx, sz, dt);
        TakeFluidImpulse(chip, lanes::Vector(air.force), air.turnLoss, p);
    }
}

void TakeFluidImpulse(CChip& chip, const CVector3& f, float turnLoss, const CVector3& p)
{
    chip.m_vAngMomentum -= chip.m_vAngMomentum * turnLoss;
    chip.m_vFluidForce = f;
    chip.m_vAppliedFluidForce = f;
    chip.ApplyImpulseAt(f, p);
}

} // namespace world
