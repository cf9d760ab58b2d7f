// The air on plates, several at a time: ApplyFluidForces' air branch for plates that take it
// alone (PlateInAir), built into each instruction set's kernels (wide_kernels.inl includes it).

#include <cmath>
#include <cstddef>

#include "world/chip_rules.h"
#include "world/environment.h"
#include "world/fluid.h"

namespace world::wide::WORLD_LANE_SET {

static_assert(offsetof(CChip, m_vSize) == offsetof(CChip, m_nShape) + 4 &&
                  offsetof(CChip, m_vAppliedFluidForce) == offsetof(CChip, m_vFluidForce) + 12,
              "a chip's size and its fluid impulses are read and written as runs of floats");

// ApplyFluidForces' air branch for N such plates, a chip to a lane: every lane makes the plate's
// normal and speeds as that function does (FacingWind), takes AirOn and then the impulse as
// TakeFluidImpulse does. Fewer than N leave the spare lanes unused. The state is read and
// written in runs of four floats (Quads, contact_lanes.inl).
template <int N>
LANE_INLINE void PlatesInAirN(CChip* const* chips, int n)
{
    typedef typename Lanes<N>::F F;
    typedef Vec3<F> V3;
    typedef Quads<N> Q;
    CChip* lane[N];
    for (int l = 0; l < N; ++l) lane[l] = chips[l < n ? l : 0];
    auto get = [&](auto first, F (&out)[4]) {
        const float* from[N];
        for (int l = 0; l < N; ++l) from[l] = first(*lane[l]);
        Q::Get(from, out);
    };

    const float dt = chips[0]->m_pWorld->m_fDt;
    const float water = g_fWaterLevel;
    F q[4];
    get([](const CChip& c) { return &c.m_vVel.x; }, q);
    const V3 v{q[0], q[1], q[2]};
    get([](const CChip& c) { return &c.m_vPos.x; }, q);
    const V3 p{q[0], q[1], q[2]};
    get([](const CChip& c) { return &c.m_vAngVel.z; }, q);
    const F m = q[1];
    get([](const CChip& c) { return reinterpret_cast<const float*>(&c.m_nShape); }, q);
    const F sx = q[1], sz = q[3];
    get([](const CChip& c) { return &c.m_fE; }, q);
    const F drag = q[3];

    const V3 rel{v.x - g_vWind.x, v.y - g_vWind.y, v.z - g_vWind.z};
    // CChip::ShapeAxis: the initial orientation's y axis turned by the chip's turn.
    get([](const CChip& c) { return &c.m_mInitial.m[1][0]; }, q);
    const V3 up{q[0], q[1], q[2]};
    Mat3<F> rot;
    for (int i = 0; i < 3; ++i) {
        get([i](const CChip& c) { return &c.m_mRot.m[i][0]; }, q);
        for (int k = 0; k < 3; ++k) rot.m[i][k] = q[k];
    }
    const F s = Length(v);
    const AirForce<F> air = AirOn(FacingWind(Transform(up, rot), rel), v.y, p.y, p.y - water, s, m, drag, sx, sz, dt, n);
    // TakeFluidImpulse: the turn's share lost, the impulse at the centre (CChip::ApplyImpulseAt).
    const V3& f = air.force;
    Momenta<F> motion = Q::MomentaOf(lane);
    motion.angMom = motion.angMom - motion.angMom * air.turnLoss;
    motion.Apply(f, p - p);
    const unsigned chipLanes = (1u << n) - 1;
    Q::PutMomenta(motion, lane, chipLanes);
    float* to[N];
    for (int l = 0; l < N; ++l) to[l] = &lane[l]->m_vFluidForce.x;
    F both[4] = {f.x, f.y, f.z, f.x};
    Q::template Put<true>(both, to, chipLanes, f.y, f.z);
}

void PlatesInAir(CChip* const* chips, int n)
{
    // Sixteen plates a row where the set has the lanes, as the contact kernel takes them.
    constexpr int kW = kVec == 16 ? 16 : kSideBySide;
    for (int first = 0; first < n; first += kW) {
        const int group = std::min(kW, n - first);
        if (kW > 8 && group <= 8) PlatesInAirN<8>(chips + first, group);
        else PlatesInAirN<kW>(chips + first, group);
    }
}

} // namespace world::wide::WORLD_LANE_SET
