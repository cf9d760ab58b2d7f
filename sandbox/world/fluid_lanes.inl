// The air on plates, several at a time: ApplyFluidForces' air branch for plates that take it
// alone (PlateInAir), built into each instruction set's kernels (wide_kernels.inl includes it).

#include <cmath>

#include "world/chip_rules.h"
#include "world/environment.h"
#include "world/fluid.h"

namespace world::wide::WORLD_LANE_SET {

// ApplyFluidForces' air branch for N such plates, a chip to a lane: every lane makes the plate's
// normal and speeds as that function does (FacingWind) and takes AirOn. Fewer than N leave the
// spare lanes unused.
template <int N>
LANE_INLINE void PlatesInAirN(CChip* const* chips, int n)
{
    typedef typename Lanes<N>::F F;
    typedef Vec3<F> V3;
    const CChip* lane[N];
    for (int l = 0; l < N; ++l) lane[l] = chips[l < n ? l : 0];
    auto get = [&](auto field) { return Pick<F>(lane, field); };
    auto get3 = [&](auto field) { return PickVector<F>(lane, field); };

    const float dt = chips[0]->m_pWorld->m_fDt;
    const float water = g_fWaterLevel;
    const V3 v = get3([](const CChip& c) { return c.m_vVel; });
    const V3 p = get3([](const CChip& c) { return c.m_vPos; });
    const F m = get([](const CChip& c) { return c.m_fMass; });
    const F sx = get([](const CChip& c) { return c.m_vSize.x; });
    const F sz = get([](const CChip& c) { return c.m_vSize.z; });
    const F drag = get([](const CChip& c) { return c.m_fDrag; });

    const V3 rel{v.x - g_vWind.x, v.y - g_vWind.y, v.z - g_vWind.z};
    // CChip::ShapeAxis: the initial orientation's y axis turned by the chip's turn.
    const V3 up = get3([](const CChip& c) { return CVector3(c.m_mInitial.m[1][0], c.m_mInitial.m[1][1], c.m_mInitial.m[1][2]); });
    Mat3<F> rot;
    for (int i = 0; i < 9; ++i) rot.m[i / 3][i % 3] = get([i](const CChip& c) { return c.m_mRot.m[i / 3][i % 3]; });
    const F s = Length(v);
    const AirForce<F> air = AirOn(FacingWind(Transform(up, rot), rel), v.y, p.y, p.y - water, s, m, drag, sx, sz, dt);
    for (int l = 0; l < n; ++l) TakeFluidImpulse(*chips[l], Lane(air.force, l), air.turnLoss[l], Lane(p, l));
}

void PlatesInAir(CChip* const* chips, int n)
{
    constexpr int kW = kSideBySide;
    for (int first = 0; first < n; first += kW) PlatesInAirN<kW>(chips + first, std::min(kW, n - first));
}

} // namespace world::wide::WORLD_LANE_SET
