#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "world/environment.h"
#include "world/fluid.h"
#include "world/wide_solver.h"
#include "world/world.h"

using namespace world;

namespace {

constexpr float kStep = 1.0f / 30;

CChip* Ball(CWorld& w, float densityFactor, const CVector3& pos, float diameter = 1.0f)
{
    CChip* b = w.AddBall(kShapeEllipsoid, false, diameter, diameter, diameter, densityFactor);
    b->m_vPos = pos;
    b->UpdateMatrices();
    return b;
}

struct Wind {
    explicit Wind(const CVector3& v) { g_vWind = v; }
    ~Wind() { g_vWind = CVector3(); }
};

} // namespace

TEST(Fluid, LightBallFloatsHeavyBallSinks)
{
    CWorld w(kStep, 10);
    // Below the surface the full lift 1100 V g acts, above it none: a ball lighter than that
    // settles with its centre at the water level.
    CChip* light = Ball(w, 0.5f, {0, 2, 0});
    CChip* heavy = Ball(w, 2.0f, {5, 2, 0});
    for (int f = 0; f < 600; ++f) w.Step();
    // It bobs on the surface with a small swing: lift below, weight above.
    float low = 1e9f, high = -1e9f;
    for (int f = 0; f < 60; ++f) {
        w.Step();
        low = std::min(low, light->m_vPos.y);
        high = std::max(high, light->m_vPos.y);
    }
    EXPECT_GT(low, g_fWaterLevel - 0.05f);
    EXPECT_LT(high, g_fWaterLevel + 0.05f);
    EXPECT_NEAR(light->m_vPos.x, 0.0f, 1e-3f);
    EXPECT_LT(heavy->m_vPos.y, g_fWaterLevel - 20.0f);
    EXPECT_LT(heavy->m_vVel.y, -1.0f);
}

TEST(Fluid, FallingBallReachesTheDragLawsTerminalSpeed)
{
    CWorld w(kStep, 10);
    CChip* ball = Ball(w, 0.05f, {0, 250, 0});
    for (int f = 0; f < 240; ++f) w.Step();
    ASSERT_GT(ball->m_vPos.y, g_fWaterLevel + 1);
    // Air drag of a sphere: drag s^2 c^1.5 d^2 1.225 * 15 with c = (s / 36 + 5) / d / 30
    // balances the weight m g.
    const double m = ball->m_fMass, g = 9.807, drag = ball->m_fDrag, d = 1.0;
    auto force = [&](double s) {
        const double c = (s * 0.027777778 + 5) / d * 0.033333335;
        return drag * s * s * std::pow(c, 1.5) * d * d * 1.225 * 15 - m * g;
    };
    double lo = 1, hi = 200;
    for (int i = 0; i < 60; ++i) (force((lo + hi) / 2) > 0 ? hi : lo) = (lo + hi) / 2;
    EXPECT_NEAR(-ball->m_vVel.y, lo, lo * 0.01);
    EXPECT_NEAR(ball->m_vVel.x, 0.0f, 1e-4f);
}

TEST(Fluid, WindPushesAFreeBallDownwind)
{
    Wind wind({5, 0, 0});
    CWorld w(kStep, 10);
    w.m_vGravity = {};
    CChip* ball = Ball(w, 0.05f, {0, 50, 0});
    for (int f = 0; f < 90; ++f) w.Step();
    EXPECT_GT(ball->m_vVel.x, 0.5f);
    EXPECT_LT(ball->m_vVel.x, 5.0f);
    EXPECT_NEAR(ball->m_vVel.z, 0.0f, 1e-4f);
}

TEST(Fluid, AirOffOrCowlFeelsNothingAndDrawsNothing)
{
    CWorld w(kStep, 10);
    CChip* cowl = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    cowl->m_nType = kTypeCowl;
    CChip* chip = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    for (CChip* c : {cowl, chip}) {
        c->m_vPos = {0, g_fWaterLevel, 0}; // in the splash band, in the water
        c->m_vVel = {0, -150, 0};
        c->m_vMomentum = c->m_vVel * c->m_fMass;
        c->UpdateMatrices();
    }
    g_abRegulation[kRegAir] = 0;
    platform::Srand(0);
    ApplyFluidForces(*chip);
    g_abRegulation[kRegAir] = 1;
    ApplyFluidForces(*cowl);
    EXPECT_EQ(platform::Rand(), 38);
    EXPECT_EQ(chip->m_vFluidForce, CVector3());
    EXPECT_EQ(cowl->m_vFluidForce, CVector3());
    EXPECT_EQ(chip->m_vMomentum, chip->m_vVel * chip->m_fMass);

    // With air on, the same plate moving face-on into the water is braked hard.
    ApplyFluidForces(*chip);
    EXPECT_GT(chip->m_vFluidForce.y, 0.0f);
}

TEST(Fluid, PlateDragDependsOnTheAngleOfAttack)
{
    CWorld w(kStep, 10);
    CChip* faceOn = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    CChip* edgeOn = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f, 0, 0, 0);
    CMatrix3 r;
    r.RotateZ(kPi / 2);
    edgeOn->m_mRot = CMatrix4::FromMatrix3(r);
    for (CChip* c : {faceOn, edgeOn}) {
        c->m_vPos = {0, 100, 0};
        c->m_vVel = {0, -20, 0};
        c->UpdateMatrices();
        ApplyFluidForces(*c);
    }
    EXPECT_GT(faceOn->m_vFluidForce.y, 1.0f);
    EXPECT_NEAR(edgeOn->m_vFluidForce.y, 0.0f, 1e-3f);
}

TEST(Fluid, BalloonJetIsASphereOfItsPower)
{
    // A balloon of power 75 is a sphere of size 0.3 with drag 0.1; under water it feels what
    // a ball of that size and drag feels.
    CWorld w(kStep, 10);
    CChip* jet = w.AddChip(kShapeCylinder, false, 0.6f, 0.1f, 0.6f);
    jet->m_nType = kTypeJet;
    jet->m_fOption = 1;
    jet->m_fPower = 75;
    CChip* ball = Ball(w, 1.0f, {}, 0.3f);
    ball->m_fDrag = 0.1f;
    for (CChip* c : {jet, ball}) {
        c->m_vPos = {0, -10, 0};
        c->m_vVel = {3, 2, 0};
        c->UpdateMatrices();
        ApplyFluidForces(*c);
    }
    for (float CVector3::*axis : {&CVector3::x, &CVector3::y, &CVector3::z})
        EXPECT_NEAR(jet->m_vFluidForce.*axis, ball->m_vFluidForce.*axis, 1e-4f);
}

// Chips taken together (plates in the air several at a time) feel what each feels alone, bit for
// bit, and the splashes draw the same numbers: plates high up, in the thinning air, just over the
// water's cushion, in the splash band and under water, at rest (no relative speed: the unit
// vector of length 0), slow and fast, in every turn, with a balloon jet, a cowl and a ball among
// them, air on and off.
TEST(Fluid, ChipsTogetherFeelWhatEachFeelsAlone)
{
    const Wind wind({1.5f, 0.0f, -0.5f});
    platform::LcgRandom r(3);
    auto unit = [&r] { return static_cast<float>(r.Next()) / platform::kRandMax; };
    const float heights[] = {400.0f, 320.0f, 5.0f, g_fWaterLevel + 0.6f, g_fWaterLevel + 0.31f, g_fWaterLevel + 0.1f,
                             g_fWaterLevel - 2.0f};
    CWorld a(kStep, 10), b(kStep, 10);
    for (CWorld* w : {&a, &b}) {
        r.Seed(3);
        for (int i = 0; i < 70; ++i) {
            const int shape = i % 11 == 5 ? kShapeEllipsoid : kShapeBox;
            CChip* c = w->AddChip(shape, false, 0.4f + unit(), 0.1f, 0.4f + unit(), 90 * unit(), 180 * unit(), 0);
            if (i % 13 == 7) c->m_nType = kTypeCowl;
            if (i % 17 == 3) {
                c->m_nType = kTypeJet;
                c->m_fOption = 1.0f;
                c->m_fPower = 50.0f * unit();
            }
            c->m_vPos = {unit(), heights[i % 7], unit()};
            c->m_mRot.RotateAxis(CVector3(unit(), unit(), unit() + 0.1f).Normalize(), 6.0f * unit());
            c->UpdateMatrices();
            const float speed = i % 5 == 0 ? 0.0f : i % 5 == 1 ? 0.5f : 30.0f * unit();
            c->m_vVel = i % 5 == 0 ? g_vWind : CVector3(unit() - 0.5f, unit() - 0.7f, unit() - 0.5f).Normalize() * speed;
            c->m_vAngMomentum = {unit(), unit(), unit()};
        }
    }
    struct Widest {
        ~Widest() { CWideSolver::UseSet(CWideSolver::Widest()); }
    } widest;
    // The lanes of every instruction set this processor runs.
    for (int set = CWideSolver::kAnySet; set <= CWideSolver::Widest(); ++set)
        for (bool air : {true, false}) {
            CWideSolver::UseSet(static_cast<CWideSolver::ESet>(set));
            g_abRegulation[kRegAir] = air ? 1 : 0;
            platform::Srand(9);
            CChip* together[kMaxChips];
            for (int i = 0; i < a.m_nChips; ++i) together[i] = a.m_apChips[i];
            ApplyFluidForces(together, a.m_nChips);
            const unsigned int drawn = platform::RandState();
            platform::Srand(9);
            for (int i = 0; i < b.m_nChips; ++i) ApplyFluidForces(*b.m_apChips[i]);
            EXPECT_EQ(drawn, platform::RandState());
            for (int i = 0; i < a.m_nChips; ++i) {
                const CChip& x = *a.m_apChips[i];
                const CChip& y = *b.m_apChips[i];
                for (const auto& [name, p, q] : {std::tuple{"momentum", &x.m_vMomentum, &y.m_vMomentum},
                                                 {"spin", &x.m_vAngMomentum, &y.m_vAngMomentum},
                                                 {"step impulse", &x.m_vStepImpulse, &y.m_vStepImpulse},
                                                 {"step spin", &x.m_vStepAngImpulse, &y.m_vStepAngImpulse},
                                                 {"fluid force", &x.m_vFluidForce, &y.m_vFluidForce},
                                                 {"applied force", &x.m_vAppliedFluidForce, &y.m_vAppliedFluidForce}})
                    EXPECT_EQ(0, std::memcmp(p, q, sizeof *p))
                        << "chip " << i << " " << name << (air ? "" : ", air off") << ", instruction set " << set;
            }
        }
    g_abRegulation[kRegAir] = 1;
}
