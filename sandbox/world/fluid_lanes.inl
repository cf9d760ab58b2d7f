// The air on plates, several at a time: ApplyFluidForces' air branch for plates that take it
// alone (PlateInAir), built into each instruction set's kernels (wide_kernels.inl includes it).

#include <cmath>

#include "world/environment.h"

namespace world::wide::WORLD_LANE_SET {

// ApplyFluidForces' air branch for N such plates, a chip to a lane: every lane does that
// function's operations in its order. Fewer than N leave the spare lanes unused.
template <int N>
LANE_INLINE void PlatesInAirN(CChip* const* chips, int n)
{
    typedef typename Lanes<N>::F V;
    typedef Vec3<V> L3;
    auto Splat = [](float x) { return V{} + x; };
    auto get = [&](auto field) {
        V v{};
        for (int l = 0; l < N; ++l) v[l] = field(*chips[l < n ? l : 0]);
        return v;
    };
    auto get3 = [&](auto field) {
        return L3{get([&](const CChip& c) { return field(c).x; }), get([&](const CChip& c) { return field(c).y; }),
                  get([&](const CChip& c) { return field(c).z; })};
    };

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
    const auto away = Dot(nr, rel) < 0.0f;
    nr = {Select(away, -nr.x, nr.x), Select(away, -nr.y, nr.y), Select(away, -nr.z, nr.z)};
    const V s = Sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const V sr = Sqrt(rel.x * rel.x + rel.y * rel.y + rel.z * rel.z);
    // CVector3::Normalize: (1e20, 1e20, 1e20) for a vector of length 0.
    const auto still = sr == 0.0f;
    const V inv = 1.0f / sr;
    const V big = Splat(1e20f);
    const L3 unit{Select(still, big, rel.x * inv), Select(still, big, rel.y * inv), Select(still, big, rel.z * inv)};
    V c2 = Dot(nr, unit);

    const V h = p.y - water;
    V k = 1.0f - (p.y - 300.0f) * 0.0001f;
    k = Select(k <= 0.0f, Splat(0.0f), k);
    k = Select(p.y > 300.0f, k, Splat(1.0f));
    const V rho = k * k;
    const V cushion = Abs(nr.y) * (1.0f - h * h) * dt * rho * v.y * v.y * c2 * sz * sx * drag * 1837.5f;
    L3 f{Splat(0.0f), Splat(0.0f), Splat(0.0f)};
    f.y = Select((v.y < 0.0f) & (h <= 1.0f), f.y + cushion, f.y);
    for (int l = 0; l < N; ++l)
        if (c2[l] > 0.0f) c2[l] = std::pow(c2[l], 1.5f);
    const V k1 = drag * sr * sr * c2 * sx * sz * 1.225f * dt * 0.5f * 30.0f * rho;
    f = {f.x + -nr.x * k1, f.y + -nr.y * k1, f.z + -nr.z * k1};
    const V k2 = -2.0f * sr * m * dt * drag * rho;
    const auto slow = s < 1.0f;
    f = {Select(slow, f.x + unit.x * k2, f.x), Select(slow, f.y + unit.y * k2, f.y), Select(slow, f.z + unit.z * k2, f.z)};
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

// Eight lanes where the set has them.
void PlatesInAir(CChip* const* chips, int n)
{
    constexpr int kW = kVec < 8 ? kVec : 8;
    for (int first = 0; first < n; first += kW) PlatesInAirN<kW>(chips + first, std::min(kW, n - first));
}

} // namespace world::wide::WORLD_LANE_SET
