/*
 * Checks the physics of single chips and of chip trees against values worked out by hand. Shape,
 * mass and inertia are read from bare chips after construction or Reset, while impulses,
 * integration, trees and contacts use chips held by a CWorld, which supplies the step time. The
 * tests write members directly, so derived values have to be brought up to date by Reset,
 * UpdateMatrices or a tree pass before they are compared. Chips added to a world start at the
 * origin, unturned and without momentum, and many of the expected numbers rest on that.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "world/chip.h"
#include "world/world.h"

using namespace world;

namespace {

// One shape with its expected results; points includes the centre point, so a box has 8 + 1 and a
// round shape 12 + 1.
struct ShapeCase {
    const char* name;
    int shape;
    CVector3 size;
    float density;
    float mass;
    CVector3 inertia; // body inertia diagonal
    int points;
    float radius;
};

float Pi() { return static_cast<float>(3.141592653589793); }

} // namespace

TEST(Chip, MassPropertiesPerShape)
{
    const float boxM = 700.0f * 0.6f * 0.1f * 0.6f;
    const float cylM = 1000.0f * Pi() * 0.3f * 0.3f * 0.1f;
    const float ballM = 1000.0f * (4.0f / 3.0f) * Pi() * 0.5f * 0.5f * 0.5f;
    // Box moments use squared full edges over 12 (0.1 gives 0.01, 0.6 gives 0.36), round ones the
    // squared radius (0.3 gives 0.09). The box radius 0.5196 is 0.3 * sqrt(3), the half diagonal
    // of a cube with the longest edge, and so more than this plate's own half diagonal of about
    // 0.427.
    const ShapeCase cases[] = {
        {"box", kShapeBox, {0.6f, 0.1f, 0.6f}, 700.0f, 25.2f,
         {boxM * (0.01f + 0.36f) / 12, boxM * (0.36f + 0.36f) / 12, boxM * (0.36f + 0.01f) / 12}, 9,
         0.5196152f},
        {"cylinder", kShapeCylinder, {0.6f, 0.1f, 0.6f}, 1000.0f, cylM,
         {cylM * (0.01f / 12 + 0.09f / 4), cylM * 0.09f / 2, cylM * (0.01f / 12 + 0.09f / 4)}, 13, 0.3f},
        {"ball", kShapeEllipsoid, {1.0f, 1.0f, 1.0f}, 1000.0f, ballM,
         {0.4f * ballM * 0.25f, 0.4f * ballM * 0.25f, 0.4f * ballM * 0.25f}, 13, 0.5f},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CChip chip(c.shape, false, c.size.x, c.size.y, c.size.z);
        chip.m_fDensity = c.density;
        // The density is written after construction, so Reset has to derive mass, volume and
        // inertia from it again.
        chip.Reset();
        EXPECT_NEAR(chip.m_fMass, c.mass, c.mass * 1e-5f);
        EXPECT_NEAR(chip.m_fInvMass, 1.0f / c.mass, 1e-5f / c.mass);
        EXPECT_NEAR(chip.m_fVolume, c.mass / c.density, 1e-5f);
        EXPECT_NEAR(chip.m_mBodyInertia.m[0][0], c.inertia.x, c.inertia.x * 1e-5f);
        EXPECT_NEAR(chip.m_mBodyInertia.m[1][1], c.inertia.y, c.inertia.y * 1e-5f);
        EXPECT_NEAR(chip.m_mBodyInertia.m[2][2], c.inertia.z, c.inertia.z * 1e-5f);
        EXPECT_NEAR(chip.m_mBodyInvInertia.m[1][1] * c.inertia.y, 1.0f, 1e-5f);
        EXPECT_EQ(chip.m_FullPoints.m_nCount, c.points);
        EXPECT_NEAR(chip.m_fRadius, c.radius, 1e-6f);
        // The collision points lie in the plane y = 0 for each shape, even the ball, and the
        // centre comes last.
        for (int i = 0; i < chip.m_FullPoints.m_nCount; ++i) EXPECT_EQ(chip.m_FullPoints.m_aPoints[i].y, 0.0f);
        EXPECT_EQ(chip.m_FullPoints.m_aPoints[c.points - 1], CVector3(0, 0, 0));
    }
}

TEST(Chip, PointOrderOfEachShape)
{
    CChip box(kShapeBox, false, 0.6f, 0.1f, 0.4f);
    // Edge middles first, then corners, then the centre, at half sizes 0.3 and 0.2; the thickness
    // 0.1 does not appear.
    const CVector3 expected[9] = {{0.3f, 0, 0},  {0, 0, -0.2f},  {-0.3f, 0, 0},   {0, 0, 0.2f}, {0.3f, 0, 0.2f},
                                  {0.3f, 0, -0.2f}, {-0.3f, 0, -0.2f}, {-0.3f, 0, 0.2f}, {0, 0, 0}};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(box.m_FullPoints.m_aPoints[i], expected[i]) << i;

    // Rim points at 30 degree steps, starting on +x and turning towards +z.
    CChip wheel(kShapeCylinder, false, 0.6f, 0.1f, 0.6f);
    for (int i = 0; i < 12; ++i) {
        const CVector3 p = wheel.m_FullPoints.m_aPoints[i];
        EXPECT_NEAR(p.Length(), 0.3f, 1e-6f) << i;
        // The remainder folds the angle into atan2's range: i = 9 is 270 degrees and becomes -90.
        // At i = 6 the tie stays at +pi, so that point's z must not fall even slightly below zero,
        // or atan2 would give -pi.
        EXPECT_NEAR(std::atan2(p.z, p.x), std::remainder(i * Pi() / 6, 2 * Pi()), 1e-5f) << i;
    }
}

TEST(Chip, ZeroMassChipHasNoInfiniteInverse)
{
    CChip cowl(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    cowl.m_fDensity = 0.0f;
    cowl.m_nType = kTypeCowl;
    cowl.Reset();
    EXPECT_EQ(cowl.m_fMass, 0.0f);
    // The inverse of a zero mass is stored as 0, not as 1 / 0, so an impulse scaled by it gives no
    // velocity.
    EXPECT_EQ(cowl.m_fInvMass, 0.0f);
    EXPECT_EQ(cowl.m_fVolume, 0.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isfinite(cowl.m_mBodyInvInertia.m[r][c]));
            EXPECT_TRUE(std::isfinite(cowl.m_mInvInertia.m[r][c]));
            EXPECT_TRUE(std::isfinite(cowl.m_mInertia.m[r][c]));
        }
}

TEST(Chip, InitialOrientationTurnsPointsAndSurvivesReset)
{
    CWorld w(1.0f / 30, 10);
    // A wheel turned 90 degrees about z: its rim lies in the y-z plane.
    CChip* wheel = w.AddChip(kShapeCylinder, false, 0.6f, 0.1f, 0.6f, 0, 0, 90);
    ASSERT_NE(wheel, nullptr);
    // The starting turn goes into the points and the body inertia; the orientation itself stays
    // the identity.
    EXPECT_EQ(wheel->m_mRot, CMatrix4(true));
    auto rimInYZ = [&] {
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(wheel->m_FullPoints.m_aPoints[i].x, 0.0f, 1e-6f) << i;
        // The axle moment (m hx^2 / 2 about the cylinder's own axis) now lies along x.
        EXPECT_NEAR(wheel->m_mBodyInertia.m[0][0], wheel->m_fMass * 0.09f / 2, 1e-4f);
        EXPECT_NEAR(wheel->m_mBodyInvInertia.m[0][0] * wheel->m_mBodyInertia.m[0][0], 1.0f, 1e-5f);
    };
    rimInYZ();
    // Reset must apply the starting turn afresh to the unturned shape. Turning the points by a
    // further 90 degrees would lay the rim back in the x-z plane, with x up to 0.3.
    wheel->Reset();
    rimInYZ();
}

TEST(Chip, ImpulsesAndCollisionMatrix)
{
    CWorld w(1.0f / 30, 10);
    CChip* c = w.AddChip(kShapeBox, false, 1, 1, 1);
    c->m_vPos = {1, 2, 3};
    c->UpdateMatrices();
    // The second argument is a point in the world: (1, 3, 3) is (0, 1, 0) away from the centre at
    // (1, 2, 3).
    c->ApplyImpulseAt({0, 0, 2}, {1, 3, 3});
    EXPECT_EQ(c->m_vMomentum, CVector3(0, 0, 2));
    EXPECT_EQ(c->m_vAngMomentum, CVector3(2, 0, 0)); // (0,1,0) x (0,0,2)
    EXPECT_EQ(c->m_vStepImpulse, c->m_vMomentum);
    EXPECT_EQ(c->m_vStepAngImpulse, c->m_vAngMomentum);

    // K applied to an impulse equals the velocity change of the point: J/m + (J' I^-1) x r.
    const CVector3 r(0.3f, -0.2f, 0.5f), j(1.0f, 2.0f, -0.5f);
    const CVector3 dw = TransformVector(r.Cross(j), c->m_mInvInertia);
    const CVector3 expected = j * c->m_fInvMass + dw.Cross(r);
    const CVector3 got = TransformVector(j, c->CollisionMatrix(r));
    EXPECT_NEAR(got.x, expected.x, 1e-6f);
    EXPECT_NEAR(got.y, expected.y, 1e-6f);
    EXPECT_NEAR(got.z, expected.z, 1e-6f);
}

TEST(Chip, SpeedAndSpinClamps)
{
    struct Case {
        float speed;
        bool core;
        float expected;
    };
    // The core is held to 140 and another chip to 175, so 150 is cut for the core alone; 100 is
    // below both limits and stays.
    const Case cases[] = {{150, true, 140}, {150, false, 150}, {200, true, 140}, {200, false, 175}, {100, true, 100}};
    for (const Case& k : cases) {
        // A new world for each case, so that the first chip added is the core.
        CWorld w(1.0f / 30, 10);
        CChip* first = w.AddChip(kShapeBox, false, 1, 1, 1);
        CChip* second = w.AddChip(kShapeBox, false, 1, 1, 1);
        CChip* c = k.core ? first : second;
        c->m_vMomentum = CVector3(k.speed, 0, 0) * c->m_fMass;
        c->Integrate();
        EXPECT_NEAR(c->m_vVel.Length(), k.expected, 1e-3f) << k.speed << " core " << k.core;
        // The momentum is cut along with the velocity; otherwise the next step would bring the
        // excess speed back.
        EXPECT_NEAR(c->m_vMomentum.x, k.expected * c->m_fMass, 1e-2f);
    }
    // Ball 0 is its own top in slot 0 but is not the model's core chip.
    CWorld w(1.0f / 30, 10);
    CChip* ball = w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 1);
    ball->m_vMomentum = CVector3(150, 0, 0) * ball->m_fMass;
    ball->Integrate();
    EXPECT_NEAR(ball->m_vVel.x, 150.0f, 1e-3f);

    CChip* spinner = w.AddChip(kShapeBox, false, 1, 1, 1);
    w.m_fDt = 1.0f / 300;
    spinner->m_vAngMomentum = TransformVector({0, 1000, 0}, spinner->m_mInertia);
    spinner->Integrate();
    // The limit is a quarter turn in one step: pi / 2 * 300 is about 471 radians a second, below
    // the 1000 asked for.
    EXPECT_NEAR(spinner->m_vAngVel.y, 1.5707963f * 300, 0.01f);
    EXPECT_NEAR(spinner->m_vAngMomentum.y, spinner->m_vAngVel.y * spinner->m_mInertia.m[1][1], 0.01f);
}

TEST(Chip, CowlsAndFixedBodiesAreNotIntegrated)
{
    CWorld w(1.0f / 30, 10);
    CChip* cowl = w.AddChip(kShapeBox, false, 1, 1, 1);
    cowl->m_nType = kTypeCowl;
    CChip* fixed = w.AddChip(kShapeBox, true, 1, 1, 1);
    for (CChip* c : {cowl, fixed}) {
        c->m_vMomentum = {10, 0, 0};
        c->m_vAngMomentum = {0, 5, 0};
        c->Integrate();
        EXPECT_EQ(c->m_vPos, CVector3());
        EXPECT_EQ(c->m_mRot, CMatrix4(true));
    }
}

TEST(Chip, TreePassesOverChildren)
{
    CWorld w(1.0f / 30, 10);
    CChip* top = w.AddChip(kShapeBox, false, 1, 1, 1);
    CChip* child = w.AddChip(kShapeBox, false, 1, 1, 1);
    CChip* cowl = w.AddChip(kShapeBox, false, 1, 1, 1);
    cowl->m_nType = kTypeCowl;
    // Hand-made links (the joint operations make them in a model).
    top->m_aJoints[0].m_pChild = child;
    top->m_nJoints = 1;
    child->m_aJoints[0].m_pChild = cowl;
    child->m_nJoints = 1;
    child->m_pParent = top;
    cowl->m_pParent = child;
    // SetTopTree goes down through the joints, so m_nJoints must be set as well as the child
    // pointers for it to reach the cowl.
    top->SetTopTree(top);
    EXPECT_EQ(cowl->m_pTop, top);

    child->m_vPos = {2, 0, 0};
    cowl->m_vPos = {2, 2, 0};
    top->ComputeTreeCentre();
    EXPECT_EQ(top->m_nTreeChips, 3);
    EXPECT_EQ(top->m_nTreeCowls, 1);
    // The cowl's type was changed without a Reset, so it still has its mass of 1000 and counts in
    // the sums. With equal masses the centre is the plain mean: x = (0 + 2 + 2) / 3, y = (0 + 0 +
    // 2) / 3.
    EXPECT_FLOAT_EQ(top->m_fTreeMass, 3000.0f);
    EXPECT_FLOAT_EQ(top->m_vTreeCentre.x, 4.0f / 3);
    EXPECT_FLOAT_EQ(top->m_vTreeCoG.y, 2.0f / 3);
    // Measured from the top chip, not from the tree's centre: the cowl at (2, 2, 0) is sqrt(8)
    // away.
    EXPECT_FLOAT_EQ(top->m_fTreeRadius, std::sqrt(8.0f) + top->m_fRadius);

    top->TranslateTree({0, 1, 0});
    EXPECT_EQ(cowl->m_vPos, CVector3(2, 3, 0));
    // The tree pass refreshes the world matrices itself; no UpdateMatrices call is needed after
    // it.
    EXPECT_EQ(cowl->m_mWorld.Translation(), CVector3(2, 3, 0));

    // A quarter turn about y around the top chip carries the child from +x to +z.
    CMatrix3 r;
    r.RotateY(Pi() / 2);
    top->RotateTree(r, top->m_vPos);
    EXPECT_NEAR(child->m_vPos.x, 0.0f, 1e-5f);
    // The child stood at (2, 1, 0) and the top at (0, 1, 0), so this turn ends at (0, 1, -2).
    EXPECT_NEAR(child->m_vPos.z, -2.0f, 1e-5f);
    EXPECT_EQ(child->m_mRot, top->m_mRot);

    // OrientTree sets the orientation absolutely.
    CMatrix3 target;
    target.RotateX(0.3f);
    // Both chips still hold the quarter turn here, so adding target to it instead of replacing it
    // would fail for both.
    top->OrientTree(target, top->m_vPos);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(top->m_mRot.m[i][j], target.m[i][j], 1e-5f);
            EXPECT_NEAR(child->m_mRot.m[i][j], target.m[i][j], 1e-5f);
        }
}

TEST(Chip, CopyFromKeepsPointersAndContactsAreBounded)
{
    CWorld w(1.0f / 30, 10);
    CChip* c = w.AddChip(kShapeBox, false, 1, 1, 1);
    for (int i = 0; i < kMaxContacts + 5; ++i) c->AppendContact(i, {}, {0, 1, 0}, -0.1f, w.m_pLandChip);
    EXPECT_EQ(c->m_nContacts, kMaxContacts);
    // A full list gives back nullptr, so a caller must check before it writes to the new contact.
    EXPECT_EQ(c->AppendContact(0, {}, {}, 0, nullptr), nullptr);
    // Contacts past the limit are dropped; they do not overwrite the last one kept.
    EXPECT_EQ(c->m_aContacts[kMaxContacts - 1].m_nPoint, kMaxContacts - 1);

    CChip copy(kShapeBox, false, 1, 1, 1);
    copy.CopyFrom(*c);
    // The copy's top is the source chip, not the copy itself, because the pointer is taken over as
    // it stands.
    EXPECT_EQ(copy.m_pTop, c);
    EXPECT_EQ(copy.m_pWorld, &w);
    EXPECT_EQ(std::memcmp(&copy.m_aContacts, &c->m_aContacts, sizeof c->m_aContacts), 0);
}
