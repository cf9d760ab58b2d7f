// Frame step of the physics world: frames per second and cost per chip.
#include <benchmark/benchmark.h>

#include <string>

#include "world/bullet_pool.h"
#include "world/land.h"
#include "world/land_loader.h"
#include "world/world.h"

using namespace world;

namespace {

void Rates(benchmark::State& state, int bodies)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The rate of body steps, inverted into time for each: 1000 frames of 64 bodies in 0.128 s
    // come to 0.128 / 64000 s, or 2 us.
    state.counters["us/body/frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * bodies,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void FreeChips(benchmark::State& state)
{
    const int chips = static_cast<int>(state.range(0));
    CWorld w(1.0f / 30, 10);
    for (int i = 0; i < chips; ++i) {
        CChip* c = w.AddChip(i % 2 ? kShapeCylinder : kShapeBox, false, 0.6f, 0.1f, 0.6f);
        // Rows of 32, 1 apart, high above the origin: chip 40 starts at (8, 1001, 0). The gap
        // exceeds a chip's 0.86 diagonal, so spinning alone brings no neighbours into contact.
        c->m_vPos = {static_cast<float>(i % 32), 1000.0f + static_cast<float>(i / 32), 0};
        c->m_vAngMomentum = {0.1f, 0.2f, 0.3f};
        c->UpdateMatrices();
    }
    w.RestartRandom();
    for (auto _ : state) w.Step();
    Rates(state, chips);
}

// The density is scaled before Reset and the three coefficients are set after it; AddWheel keeps
// the same order.
CChip* Plate(CWorld& w)
{
    CChip* c = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    c->m_fDensity *= 0.7f;
    c->m_nType = 1;
    c->m_nMesh = 1;
    c->Reset();
    c->m_fE = 0.2f;
    c->m_fC = 0.3f;
    c->m_fD = 0.2f;
    c->m_ActivePoints = c->m_SidePoints = c->m_FullPoints;
    return c;
}

// A wheel on an axle chip at the side sx (+-0.3) of a plate.
void AddWheel(CWorld& w, CChip& side, float sx)
{
    CChip* axle = w.AddChip(kShapeCylinder, false, 0.3f, 0.6f, 0.3f);
    axle->m_nType = 3;
    axle->m_ActivePoints = axle->m_SidePoints = axle->m_FullPoints;
    CChip* wheel = w.AddChip(kShapeCylinder, false, 0.6f, 0.1f, 0.6f);
    wheel->m_fDensity *= 1.3f;
    wheel->m_nType = kTypeWheel;
    wheel->Reset();
    wheel->m_fE = 0.01f;
    wheel->m_fC = 1.5f;
    wheel->m_fD = 0.9f;
    wheel->m_ActivePoints = wheel->m_SidePoints = wheel->m_FullPoints;
    // sx serves both ends of the joint: it picks the plate's edge along x and the matching end of
    // the 0.6 long axle along its own y, so the two sides mirror each other.
    w.ConnectHinge(side, {sx, 0, 0}, *axle, {0, sx, 0}, {0, 0, 1}, 90, 1.0f, 0.5f);
    // Joined centre to centre about y, the cylinders' own axis, so the wheel turns around the
    // axle.
    w.ConnectAxle(*axle, {0, 0, 0}, *wheel, {0, 0, 0}, {0, 1, 0}, 0.0f);
}

// A 100-chip vehicle: a spine of 24 plates with a plate on either side of each, four wheels
// on axles at the corners and 20 plates hanging behind the middle side plates.
void Vehicle(CWorld& w, const CVector3& at)
{
    CChip* core = Plate(w);
    core->m_nType = 0;
    // Only the core is given a position; every other chip is attached to it, directly or through
    // others, by the joints below.
    core->m_vPos = at;
    core->UpdateMatrices();
    CChip* spine[24] = {core};
    for (int i = 1; i < 24; ++i) {
        spine[i] = Plate(w);
        // The -z edge of one plate meets the +z edge of the next, so each plate lies 0.6 further
        // along -z.
        w.ConnectHinge(*spine[i - 1], {0, 0, -0.3f}, *spine[i], {0, 0, 0.3f}, {-1, 0, 0}, 0, 1, 0.5f);
    }
    for (int i = 0; i < 24; ++i) {
        CChip* west = Plate(w);
        CChip* east = Plate(w);
        w.ConnectHinge(*spine[i], {0.3f, 0, 0}, *west, {-0.3f, 0, 0}, {0, 0, -1}, 0, 1, 0.5f);
        w.ConnectHinge(*spine[i], {-0.3f, 0, 0}, *east, {0.3f, 0, 0}, {0, 0, 1}, 0, 1, 0.5f);
        // The two end rows give 2 * 2 wheels with their axles, 8 chips, and rows 2 to 11 give 10 *
        // 2 tails. With 24 spine and 48 side plates that makes 100.
        if (i == 0 || i == 23) {
            AddWheel(w, *west, 0.3f);
            AddWheel(w, *east, -0.3f);
        } else if (i >= 2 && i < 12) {
            for (CChip* side : {west, east}) {
                CChip* tail = Plate(w);
                w.ConnectHinge(*side, {0, 0, 0.3f}, *tail, {0, 0, -0.3f}, {1, 0, 0}, 0, 1, 0.5f);
            }
        }
    }
    core->ComputeTreeCentre();
}

void VehicleOnDefaultLand(benchmark::State& state)
{
    CWorld w(1.0f / 30, 10);
    // The land must be loaded first, since the vehicle's starting height is read from it.
    if (LoadLand(w, std::string(SANDBOX_RESOURCES_DIR) + "/Land.x") != 0) {
        state.SkipWithError("no default land");
        return;
    }
    Vehicle(w, {0, LandHeightAt(w.m_pLand, 0, 0) + 0.6f, 0});
    w.m_bBreaking = 1;
    w.RestartRandom();
    for (int f = 0; f < 30; ++f) w.Step(); // settled on the land
    for (auto _ : state) w.Step();
    int broken = 0;
    // A chip with a nonzero state counts as broken. It still counts in m_nChips, so breaking does
    // not change the divisor of the cost per chip.
    for (int i = 0; i < w.m_nChips; ++i) broken += w.m_apChips[i]->m_nState != 0;
    state.counters["chips"] = w.m_nChips;
    state.counters["broken"] = broken;
    Rates(state, w.m_nChips);
}

void BallsInWater(benchmark::State& state)
{
    CreatePools();
    CWorld w(1.0f / 30, 10);
    for (int i = 0; i < kMaxBalls; ++i) {
        CChip* b = w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 0.5f);
        // Columns of five going down from y = -1, 0.9 apart for balls of size 1, so neighbours
        // start out pressed together: ball 7 is at (1.8, -1.9, 0).
        b->m_vPos = {static_cast<float>(i % 5) * 0.9f, -1.0f - static_cast<float>(i / 5) * 0.9f, 0};
        b->UpdateMatrices();
    }
    w.RestartRandom();
    for (auto _ : state) w.Step();
    Rates(state, w.m_nBalls);
    FreePools();
}

} // namespace

// Rates divides by the chip count, so the four sizes show whether the cost of a chip grows with
// their number.
BENCHMARK(FreeChips)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(VehicleOnDefaultLand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BallsInWater)->Unit(benchmark::kMicrosecond);
