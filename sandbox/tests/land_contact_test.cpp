// Bodies on a land: resting balls, sliding boxes, a wheeled tree.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "air_off.h"
#include "world/land.h"
#include "world/world.h"

using namespace world;

namespace {

constexpr float kStep = 1.0f / 30;

struct Quad {
    std::array<CVector3, 4> corners; // wound so that the normal faces up
    float rollLoss = 0.0f;
};

// A land of quads, two faces each.
void MakeLand(CWorld& w, const std::vector<Quad>& quads)
{
    CLand* land = w.CreateLand(static_cast<int32_t>(quads.size() * 4), static_cast<int32_t>(quads.size() * 2));
    for (size_t q = 0; q < quads.size(); ++q) {
        const int b = static_cast<int>(q * 4);
        for (int k = 0; k < 4; ++k) land->m_pVertices[b + k].m_vPos = quads[q].corners[k];
        const int tris[2][3] = {{b, b + 1, b + 2}, {b, b + 2, b + 3}};
        for (int t = 0; t < 2; ++t) {
            CLandFace& f = land->m_pFaces[q * 2 + t];
            for (int k = 0; k < 3; ++k) f.m_anIndex[k] = tris[t][k];
            f.m_fRollLoss = quads[q].rollLoss;
        }
    }
    BuildLandFaces(*land);
    w.m_nFrame = -1;
}

// Flat square at height h from x0..x1, z0..z1.
Quad Flat(float x0, float x1, float z0, float z1, float h = 0.0f, float rollLoss = 0.0f)
{
    return {{{{x0, h, z0}, {x0, h, z1}, {x1, h, z1}, {x1, h, z0}}}, rollLoss};
}

// Lands lie well above the water, which would float or slow what falls into it.
constexpr float kHigh = 50.0f;

// A plane falling towards +z with the given slope (dy/dz), through height kHigh at z = 0.
Quad SlopeAlongZ(float half, float slope)
{
    const float up = kHigh + half * slope, down = kHigh - half * slope;
    return {{{{-half, up, -half}, {-half, down, half}, {half, down, half}, {half, up, -half}}}};
}

CChip* Ball(CWorld& w, float diameter, const CVector3& pos)
{
    CChip* b = w.AddBall(kShapeEllipsoid, false, diameter, diameter, diameter, 1.0f);
    b->m_vPos = pos;
    b->UpdateMatrices();
    return b;
}

// A chip as the model reader makes one: density factor, contact coefficients, full sets.
CChip* MakeChip(CWorld& w, int shape, const CVector3& size, float density, float e, float c, float d,
                int type)
{
    CChip* chip = w.AddChip(shape, false, size.x, size.y, size.z);
    chip->m_fDensity *= density;
    chip->m_nType = type;
    chip->Reset();
    chip->m_fE = e;
    chip->m_fC = c;
    chip->m_fD = d;
    chip->m_ActivePoints = chip->m_SidePoints = chip->m_FullPoints;
    return chip;
}

CChip* Plate(CWorld& w) { return MakeChip(w, kShapeBox, {0.6f, 0.1f, 0.6f}, 0.7f, 0.2f, 0.3f, 0.2f, kTypeChip); }

// Core, a chip in front and one behind, each with a wheel on either side: the wheel turns on
// an axle joint about its own axis, its axle chip hangs on a sprung hinge turned 90 degrees.
struct WheeledTree {
    CChip* core;
    std::vector<CChip*> wheels;
    std::vector<CChip*> chips;

    WheeledTree(CWorld& w, const CVector3& at)
    {
        core = Plate(w);
        core->m_nType = 0;
        core->m_vPos = at;
        core->UpdateMatrices();
        chips.push_back(core);
        CChip* front = Plate(w);
        CChip* back = Plate(w);
        w.ConnectHinge(*core, {0, 0, -0.3f}, *front, {0, 0, 0.3f}, {-1, 0, 0}, 0, 1.0f, 0.5f);
        w.ConnectHinge(*core, {0, 0, 0.3f}, *back, {0, 0, -0.3f}, {1, 0, 0}, 0, 1.0f, 0.5f);
        for (CChip* side : {front, back}) {
            chips.push_back(side);
            for (float sx : {0.3f, -0.3f}) {
                CChip* axle = MakeChip(w, kShapeCylinder, {0.3f, 0.6f, 0.3f}, 1.0f, 0.2f, 0.3f, 0.2f, kTypeAxle);
                CChip* wheel = MakeChip(w, kShapeCylinder, {0.6f, 0.1f, 0.6f}, 1.3f, 0.01f, 1.5f, 0.9f, kTypeWheel);
                // The axle's y axis turns onto -x, so its point towards the side sits at +-0.3 y.
                w.ConnectHinge(*side, {sx, 0, 0}, *axle, {0, sx, 0}, {0, 0, 1}, 90, 1.0f, 0.5f);
                w.ConnectAxle(*axle, {0, 0, 0}, *wheel, {0, 0, 0}, {0, 1, 0}, 0.0f);
                chips.push_back(axle);
                chips.push_back(wheel);
                wheels.push_back(wheel);
            }
        }
        core->ComputeTreeCentre();
    }
};

bool Finite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

TEST(LandContact, BallComesToRestOnFlatLand)
{
    CWorld w(kStep, 10);
    MakeLand(w, {Flat(-50, 50, -50, 50, 1.0f)});
    CChip* ball = Ball(w, 1.0f, {0, 5, 0});
    float lastPeak = 1e9f, peak = -1e9f;
    bool rising = false;
    for (int f = 0; f < 300; ++f) {
        const float before = ball->m_vPos.y;
        w.Step();
        const bool up = ball->m_vPos.y > before;
        if (up) peak = std::max(peak, ball->m_vPos.y);
        if (rising && !up && peak > 1.6f) { // a bounce ended: each peak is lower than the last
            EXPECT_LT(peak, lastPeak);
            lastPeak = peak;
            peak = -1e9f;
        }
        rising = up;
    }
    // At rest on the land: height h + r, within the half push-out a substep leaves.
    EXPECT_GE(ball->m_vPos.y, 1.5f - 0.05f);
    EXPECT_LE(ball->m_vPos.y, 1.5f + 0.01f);
    EXPECT_LT(ball->m_vVel.Length(), 0.05f);
    EXPECT_GT(ball->m_anHits[kHitLand], 0);
    const CVector3 rest = ball->m_vPos;
    for (int f = 0; f < 300; ++f) w.Step();
    EXPECT_NEAR(ball->m_vPos.y, rest.y, 0.01f);
    EXPECT_NEAR(ball->m_vPos.x, rest.x, 0.01f);
    EXPECT_NEAR(ball->m_vPos.z, rest.z, 0.01f);
}

TEST(LandContact, BoxSlidesDownASlopeAndStopsOnTheFlat)
{
    // Slope of 1:2 from z = -10 (height 5) down to z = 0, then flat.
    const Quad slope{{{{-10, kHigh + 5, -10}, {-10, kHigh, 0}, {10, kHigh, 0}, {10, kHigh + 5, -10}}}};
    for (bool solidFlat : {true, false}) {
        SCOPED_TRACE(solidFlat ? "solid flat" : "flat not solid");
        CWorld w(kStep, 10);
        MakeLand(w, {slope, Flat(-10, 10, 0, 40, kHigh, solidFlat ? 0.0f : -1.0f)});
        CChip* box = Plate(w);
        box->m_vPos = {0, kHigh + 2.5f + 0.3f, -5};
        box->UpdateMatrices();
        box->ComputeTreeCentre();
        for (int f = 0; f < 450; ++f) w.Step();
        ASSERT_TRUE(Finite(box->m_vPos));
        if (solidFlat) {
            EXPECT_GT(box->m_vPos.z, 0.0f);  // it slid off the slope
            EXPECT_LT(box->m_vPos.z, 40.0f); // and friction stopped it on the flat
            EXPECT_NEAR(box->m_vPos.y, kHigh, 0.1f);
            // At rest: the push-out holds it where its many weighted contacts let it sink.
            const CVector3 rest = box->m_vPos;
            for (int f = 0; f < 30; ++f) w.Step();
            EXPECT_LT((box->m_vPos - rest).Length(), 0.005f);
        } else {
            EXPECT_LT(box->m_vPos.y, kHigh - 5.0f); // through the face that is not solid
        }
    }
}

TEST(LandContact, WheeledTreeStandsStillOnFlatLandAndRollsDownASlope)
{
    {
        CWorld w(kStep, 10);
        w.m_bBreaking = 1;
        MakeLand(w, {Flat(-50, 50, -50, 50)});
        WheeledTree car(w, {0, 0.45f, 0});
        w.RestartRandom();
        for (int f = 0; f < 60; ++f) w.Step(); // settle on the springs
        const CVector3 settled = car.core->m_vPos;
        float peakL = 0.0f;
        for (int f = 0; f < 300; ++f) {
            w.Step();
            for (CChip* c : car.chips) peakL = std::max(peakL, c->m_vAngMomentum.Length());
        }
        for (CChip* c : car.chips) {
            ASSERT_EQ(c->m_nState, 0);
            ASSERT_TRUE(Finite(c->m_vPos));
        }
        EXPECT_NEAR(car.core->m_vPos.x, settled.x, 0.02f);
        EXPECT_NEAR(car.core->m_vPos.z, settled.z, 0.02f);
        EXPECT_NEAR(car.core->m_vPos.y, settled.y, 0.02f);
        EXPECT_GT(car.core->m_vPos.y, 0.2f); // on its wheels, not on its belly
        EXPECT_LT(peakL, 5.0f);
    }
    {
        CWorld w(kStep, 10);
        w.m_bBreaking = 1;
        MakeLand(w, {SlopeAlongZ(100, 0.15f)});
        WheeledTree car(w, {0, kHigh + 0.5f, 0});
        w.RestartRandom();
        for (int f = 0; f < 300; ++f) w.Step();
        for (CChip* c : car.chips) ASSERT_EQ(c->m_nState, 0);
        EXPECT_GT(car.core->m_vPos.z, 5.0f); // rolled downhill
        EXPECT_NEAR(car.core->m_vPos.x, 0.0f, 1.0f);
        // Rolling, not sliding: the wheels turn about their axles at the ground speed.
        const float speed = car.core->m_vVel.Length();
        EXPECT_GT(speed, 0.3f);
        for (CChip* wheel : car.wheels) EXPECT_NEAR(std::fabs(wheel->m_vAngVel.x) * 0.3f, speed, 0.4f * speed);
    }
}

TEST(LandContact, SameRunTwiceIsBitIdentical)
{
    auto run = [](std::vector<CVector3>* out) {
        CWorld w(kStep, 10);
        w.m_bBreaking = 1;
        MakeLand(w, {SlopeAlongZ(100, 0.15f)});
        WheeledTree car(w, {0, kHigh + 0.5f, 0});
        Ball(w, 1.0f, {2, kHigh + 3, 0});
        Ball(w, 0.6f, {0, kHigh + 2, -1});
        w.RestartRandom();
        for (int f = 0; f < 150; ++f) w.Step();
        for (int i = 0; i < w.m_nChips; ++i) out->push_back(w.m_apChips[i]->m_vPos);
        for (int i = 0; i < w.m_nBalls; ++i) out->push_back(w.m_apBalls[i]->m_vPos);
    };
    std::vector<CVector3> a, b;
    run(&a);
    run(&b);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(CVector3)), 0);
}

TEST(LandContact, FirstContactsFrictionRecordSumsOverTheFrame)
{
    // Plates that touch the land with their centre point alone, sent along flat land with a
    // spin, air off: every sideways impulse they get is the friction of that one contact, and a
    // contact's friction record is R times its friction impulse. So the first record, which sums
    // over the frame, is R times the frame's sideways impulse, whether the contact sticks or
    // slides in each substep.
    const AirOff air;
    uint32_t seed = 7;
    auto uniform = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int checked = 0;
    for (int throwNo = 0; throwNo < 12; ++throwNo) {
        SCOPED_TRACE(throwNo);
        CWorld w(kStep, 10);
        MakeLand(w, {Flat(-20, 20, -20, 20, kHigh)});
        CChip* plate = Plate(w);
        plate->m_fD = uniform(0.1f, 1.0f);
        plate->m_ActivePoints.m_nCount = 1;
        plate->m_ActivePoints.m_aPoints[0] = CVector3();
        plate->m_vPos = {uniform(-5, 5), kHigh - 0.002f, uniform(-5, 5)};
        plate->UpdateMatrices();
        plate->ComputeTreeCentre();
        const float heading = uniform(0, 6.2831853f), speed = uniform(0.2f, 6.0f);
        plate->m_vMomentum = CVector3(std::cos(heading), 0, std::sin(heading)) * (speed * plate->m_fMass);
        plate->m_vAngMomentum = CVector3(0, uniform(-1, 1), 0) * plate->m_fMass;
        const float r = 1.2f * plate->m_fD; // the land's d factor is 1
        for (int f = 0; f < 15; ++f) {
            w.Step();
            if (plate->m_nContacts == 0) continue;
            const CVector3 record = plate->m_aContacts[0].m_vFriction;
            const CVector3 impulse = plate->m_vStepImpulse;
            const float scale = 1e-4f * (1.0f + std::fabs(impulse.x) + std::fabs(impulse.z)) * r;
            EXPECT_NEAR(record.x, r * impulse.x, scale) << "frame " << f;
            EXPECT_NEAR(record.z, r * impulse.z, scale) << "frame " << f;
            if (std::fabs(impulse.x) + std::fabs(impulse.z) > 1e-3f) ++checked;
        }
    }
    EXPECT_GT(checked, 60); // most frames had friction to compare
}
