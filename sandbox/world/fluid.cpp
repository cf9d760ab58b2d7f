#include "world/fluid.h"

#include <cmath>

#include "platform/random.h"
#include "world/chip.h"
#include "world/environment.h"
#include "world/joint.h"
#include "world/lanes.h"
#include "world/particle_pool.h"
#include "world/world.h"

// Vectors of eight floats are used only where the processor has them (no call passes them).
#pragma GCC diagnostic ignored "-Wpsabi"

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

// ApplyFluidForces' air branch for N such plates, a chip to a lane: every lane does that
// function's operations in its order. Fewer than N leave the spare lanes unused.
template <int N>
[[gnu::always_inline]] inline void PlatesInAirN(CChip* const* chips, int n)
{
    using namespace lanes;
    typedef typename Wide<N>::F V;
    typedef typename Wide<N>::M Mask;
    struct L3 {
        V x, y, z;
    };
    auto Splat = [](float x) { return V{} + x; };
    auto Abs = [](V v) { return reinterpret_cast<V>(reinterpret_cast<Mask>(v) & 0x7fffffff); };
    auto get = [&](auto field) {
        V v{};
        for (int l = 0; l < N; ++l) v[l] = field(*chips[l < n ? l : 0]);
        return v;
    };
    auto get3 = [&](auto field) {
        return L3{get([&](const CChip& c) { return field(c).x; }), get([&](const CChip& c) { return field(c).y; }),
                  get([&](const CChip& c) { return field(c).z; })};
    };
    auto dot = [](const L3& a, const L3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto pick = [](auto m, V a, V b) { return m ? a : b; };

    const float dt = chips[0]->m_pWorld->m_fDt;
    const float water = g_fWaterLevel;
    const L3 v = get3([](const CChip& c) { return c.m_vVel; });
    const L3 p = get3([](const CChip& c) { return c.m_vPos; });
    const V m = get([](const CChip& c) { return c.m_fMass; });
    const V sx = get([](const CChip& c) { return c.m_vSize.x; });
    const V sz = get([](const CChip& c) { return c.m_vSize.z; });
    const V drag = get([](const CChip& c) { return c.m_fDrag; });

    const L3 rel{v.x - g_vWind.x, v.y - g_vWind.y, v.z - g_vWind.z};
    // CChip::ShapeAxis: the initial orientation's y axis turned by the chip's turn.
    const L3 up = get3([](const CChip& c) { return CVector3(c.m_mInitial.m[1][0], c.m_mInitial.m[1][1], c.m_mInitial.m[1][2]); });
    L3 r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = get3([i](const CChip& c) { return CVector3(c.m_mRot.m[i][0], c.m_mRot.m[i][1], c.m_mRot.m[i][2]); });
    L3 nr{up.x * r[0].x + up.y * r[1].x + up.z * r[2].x, up.x * r[0].y + up.y * r[1].y + up.z * r[2].y,
          up.x * r[0].z + up.y * r[1].z + up.z * r[2].z};
    const auto away = dot(nr, rel) < 0.0f;
    nr = {pick(away, -nr.x, nr.x), pick(away, -nr.y, nr.y), pick(away, -nr.z, nr.z)};
    const V s = Wide<N>::Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const V sr = Wide<N>::Sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    // CVector3::Normalize: (1e20, 1e20, 1e20) for a vector of length 0.
    const auto still = sr == 0.0f;
    const V inv = 1.0f / sr;
    const V big = Splat(1e20f);
    const L3 unit{pick(still, big, rel.x * inv), pick(still, big, rel.y * inv), pick(still, big, rel.z * inv)};
    V c2 = dot(nr, unit);

    const V h = p.y - water;
    V k = 1.0f - (p.y - 300.0f) * 0.0001f;
    k = pick(k <= 0.0f, Splat(0.0f), k);
    k = pick(p.y > 300.0f, k, Splat(1.0f));
    const V rho = k * k;
    const V cushion = Abs(nr.y) * (1.0f - h * h) * dt * rho * v.y * v.y * c2 * sz * sx * drag * 1837.5f;
    L3 f{Splat(0.0f), Splat(0.0f), Splat(0.0f)};
    f.y = pick((v.y < 0.0f) & (h <= 1.0f), f.y + cushion, f.y);
    for (int l = 0; l < N; ++l)
        if (c2[l] > 0.0f) c2[l] = std::pow(c2[l], 1.5f);
    const V k1 = drag * sr * sr * c2 * sx * sz * 1.225f * dt * 0.5f * 30.0f * rho;
    f = {f.x + -nr.x * k1, f.y + -nr.y * k1, f.z + -nr.z * k1};
    const V k2 = -2.0f * sr * m * dt * drag * rho;
    const auto slow = s < 1.0f;
    f = {pick(slow, f.x + unit.x * k2, f.x), pick(slow, f.y + unit.y * k2, f.y), pick(slow, f.z + unit.z * k2, f.z)};
    const V k3 = 0.5f * drag * dt * rho;

    for (int l = 0; l < n; ++l) {
        CChip& c = *chips[l];
        const CVector3 force(f.x[l], f.y[l], f.z[l]);
        c.m_vAngMomentum -= c.m_vAngMomentum * k3[l];
        c.m_vFluidForce = force;
        c.m_vAppliedFluidForce = force;
        const CVector3 at(p.x[l], p.y[l], p.z[l]);
        c.ApplyImpulseAt(force, at);
    }
}

WORLD_HOT_CLONES void PlatesInAir4(CChip* const* chips, int n) { PlatesInAirN<4>(chips, n); }
#if defined(WORLD_WIDE8)
WORLD_WIDE8 void PlatesInAir8(CChip* const* chips, int n) { PlatesInAirN<8>(chips, n); }
const bool g_bWide8 = lanes::HasWide8();
#endif

} // namespace

void ApplyFluidForces(CChip* const* chips, int n, int lanes)
{
#if defined(WORLD_WIDE8)
    const int width = lanes == 8 && g_bWide8 ? 8 : 4;
#else
    const int width = 4;
#endif
    auto plates = [width](CChip* const* group, int count) {
#if defined(WORLD_WIDE8)
        if (width == 8) return PlatesInAir8(group, count);
#endif
        PlatesInAir4(group, count);
    };
    if (lanes <= 0) {
        for (int i = 0; i < n; ++i) ApplyFluidForces(*chips[i]);
        return;
    }
    CChip* group[8];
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
        if (g == width) {
            plates(group, width);
            g = 0;
        }
    }
    if (g > 0) plates(group, g);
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
    CVector3 nv = chip.ShapeAxis();
    CVector3 nr = nv;
    if (nv.Dot(v) < 0.0f) nv = -nv;
    if (nr.Dot(rel) < 0.0f) nr = -nr;
    const float s = v.Length();
    const float sr = rel.Length();

    float c1, c2;
    if (shape == kShapeEllipsoid) {
        nv = v.Normalized();
        nr = rel.Normalized();
        c1 = c2 = ((s * 0.027777778f + 5.0f) / sx) * 0.033333335f;
    } else {
        c1 = nv.Dot(v.Normalize());
        c2 = nr.Dot(rel.Normalize());
    }

    if (p.y >= water - 0.3f && p.y <= water + 0.3f) Splash(chip, s);

    if (p.y <= water) {
        const CChip* top = chip.m_pTop;
        if (p.y <= water - 100.0f && top && top->m_nTreeChips > 2)
            f += (p - top->m_vTreeCoG) * ((p.y - water + 100.0f) * m * 0.01f);
        f += (-g * m - g * (1100.0f * volume - m)) * dt;
        f += -v.Normalize() * (s * s * 1.225f * dt);
        f += -nv * (drag * s * s * c1 * sx * sz * 1.225f * dt * 0.5f * 30.0f * 30.0f);
        chip.m_vAngMomentum -= chip.m_vAngMomentum * 0.01f;
    } else {
        const float h = p.y - water;
        float k = 1.0f;
        if (p.y > 300.0f) {
            k = 1.0f - (p.y - 300.0f) * 0.0001f;
            if (k <= 0.0f) k = 0.0f;
        }
        const float rho = k * k;
        if (v.y < 0.0f && h <= 1.0f)
            f.y += std::fabs(nr.y) * (1.0f - h * h) * dt * rho * v.y * v.y * c2 * sz * sx * drag * 1837.5f;
        if (c2 > 0.0f) c2 = std::pow(c2, 1.5f);
        f += -nr * (drag * sr * sr * c2 * sx * sz * 1.225f * dt * 0.5f * 30.0f * rho);
        if (s < 1.0f) f += rel.Normalize() * (-2.0f * sr * m * dt * drag * rho);
        chip.m_vAngMomentum -= chip.m_vAngMomentum * (0.5f * drag * dt * rho);
    }

    chip.m_vFluidForce = f;
    chip.m_vAppliedFluidForce = f;
    chip.ApplyImpulseAt(f, p);
}

} // namespace world
