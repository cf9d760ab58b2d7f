#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "air_off.h"
#include "platform/random.h"
#include "world/world.h"

using namespace world;

namespace {

constexpr float kStep = 1.0f / 30;

CChip* Plate(CWorld& w, float densityFactor = 0.7f)
{
    CChip* c = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    c->m_fDensity *= densityFactor;
    c->Reset();
    c->m_ActivePoints = c->m_SidePoints = c->m_FullPoints;
    return c;
}

// The child's orientation relative to its parent's, as a matrix.
CMatrix3 Relative(const CChip& parent, const CChip& child)
{
    return child.Rotation() * parent.Rotation().Transposed();
}

float AngleAboutX(const CMatrix3& rel) { return std::atan2(rel.m[1][2], rel.m[1][1]); }

void ExpectNear(const CMatrix3& a, const CMatrix3& b, float eps)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

// Gap between the two joint points of a record.
float Gap(const CChip& parent, const CJoint& j)
{
    const CChip& child = *j.m_pChild;
    return ((child.m_vPos + child.WorldVector(j.m_vChildPoint)) -
            (parent.m_vPos + parent.WorldVector(j.m_vParentPoint)))
        .Length();
}

// A fixed anchor, a chip hanging below it on a hinge about x, and a second chip below that.
struct HangingTree {
    CWorld w{kStep, 10};
    CChip* anchor;
    CChip* first;
    CChip* second;
    HangingTree()
    {
        anchor = Plate(w);
        anchor->m_bFixed = 1;
        anchor->m_vPos = {0, 10, 0};
        anchor->UpdateMatrices();
        first = Plate(w);
        second = Plate(w);
        w.ConnectHinge(*anchor, {0, 0, -0.3f}, *first, {0, 0, 0.3f}, {1, 0, 0}, 0, 1.0f, 0.5f);
        w.ConnectHinge(*first, {0, 0, -0.3f}, *second, {0, 0, 0.3f}, {1, 0, 0}, 0, 1.0f, 0.5f);
        w.m_bBreaking = 1;
        w.RestartRandom();
    }
};

} // namespace

TEST(Joint, ConnectRefusalsAndRecords)
{
    CWorld w(kStep, 10);
    CChip* parent = Plate(w);
    CChip* children[kMaxJoints + 1];
    for (CChip*& c : children) c = Plate(w, 1.0f);
    for (int i = 0; i < kMaxJoints; ++i)
        ASSERT_NE(w.ConnectAxle(*parent, {0, 0, 0}, *children[i], {0, 0, 0}, {0, 2, 0}, 0.5f), nullptr);
    CJoint before[kMaxJoints];
    std::memcpy(before, parent->m_aJoints, sizeof before);
    EXPECT_EQ(w.ConnectAxle(*parent, {}, *children[kMaxJoints], {}, {0, 1, 0}, 0), nullptr);
    EXPECT_EQ(std::memcmp(before, parent->m_aJoints, sizeof before), 0);
    EXPECT_EQ(parent->m_nJoints, kMaxJoints);
    EXPECT_EQ(children[kMaxJoints]->m_pParent, nullptr);

    // A child that already has a parent is refused too.
    CChip* other = Plate(w);
    EXPECT_EQ(w.ConnectHinge(*other, {}, *children[0], {}, {1, 0, 0}, 0, 1, 0.5f), nullptr);
    EXPECT_EQ(other->m_nJoints, 0);

    const CJoint& axle = parent->m_aJoints[0];
    EXPECT_EQ(axle.m_nKind, kJointAxle);
    EXPECT_EQ(axle.m_vAxis, CVector3(0, 1, 0));
    EXPECT_FLOAT_EQ(axle.m_fSpring, 1.0f);
    EXPECT_FLOAT_EQ(axle.m_fDamper, 0.5f);
    EXPECT_FLOAT_EQ(axle.m_fBreakLimit, (700.0f + 1000.0f) * 0.3f);
    EXPECT_EQ(children[0]->m_pJoint, &axle);
    EXPECT_EQ(children[0]->m_pTop, parent);

    // A fixed follower gets no break limit.
    CChip* cowl = Plate(w, 0.0f);
    cowl->m_nType = kTypeCowl;
    CJoint* fixed = w.ConnectFixed(*other, {0.3f, 0, 0}, *cowl, {-0.3f, 0, 0}, {0, 1, 0}, 0);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->m_fBreakLimit, 0.0f);
}

TEST(Joint, ZeroAxisKeepsTheTreeFinite)
{
    HangingTree t;
    CChip* extra = Plate(t.w);
    ASSERT_NE(t.w.ConnectHinge(*t.second, {0, 0, -0.3f}, *extra, {0, 0, 0.3f}, {0, 0, 0}, 10, 1, 0.5f), nullptr);
    for (int f = 0; f < 30; ++f) t.w.Step();
    for (CChip* c : {t.first, t.second, extra}) {
        EXPECT_TRUE(std::isfinite(c->m_vPos.x) && std::isfinite(c->m_vPos.y) && std::isfinite(c->m_vPos.z));
        EXPECT_TRUE(std::isfinite(c->m_qRot.w));
    }
}

TEST(Joint, HingeStartsAndSettlesAtItsAngle)
{
    CWorld w(kStep, 10);
    w.m_vGravity = {};
    CChip* parent = Plate(w);
    parent->m_bFixed = 1;
    CChip* child = Plate(w);
    CJoint* j = w.ConnectHinge(*parent, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 30, 1.0f, 0.5f);
    ASSERT_NE(j, nullptr);
    // Connected turned by +30 degrees about the axis in the parent's frame.
    CMatrix3 expected;
    expected.RotateX(30 * kDegToRad);
    ExpectNear(Relative(*parent, *child), expected, 1e-5f);
    EXPECT_LT(Gap(*parent, *j), 1e-5f);

    // Knocked away from it, the spring and damper bring it back and hold it.
    child->m_vAngMomentum = TransformVector({3, 0, 0}, child->m_mInertia);
    w.RestartRandom();
    for (int f = 0; f < 300; ++f) w.Step();
    EXPECT_NEAR(AngleAboutX(Relative(*parent, *child)), 30 * kDegToRad, 0.02f);
    EXPECT_LT(child->m_vAngVel.Length(), 0.05f);
    EXPECT_LT(Gap(*parent, *j), 0.01f);

    // The tree reset puts it back exactly into the connected pose.
    child->m_vPos += CVector3(1, 2, 3);
    w.ResetTree(*parent, *parent);
    ExpectNear(Relative(*parent, *child), expected, 1e-6f);
    EXPECT_LT(Gap(*parent, *j), 1e-6f);
    EXPECT_EQ(child->m_vMomentum, CVector3());
}

TEST(Joint, HangingTreeStaysTogetherAtRest)
{
    HangingTree t;
    for (int f = 0; f < 300; ++f) t.w.Step();
    ASSERT_EQ(t.first->m_pParent, t.anchor);
    ASSERT_EQ(t.second->m_pParent, t.first);
    EXPECT_LT(Gap(*t.anchor, t.anchor->m_aJoints[0]), 0.01f);
    EXPECT_LT(Gap(*t.first, t.first->m_aJoints[0]), 0.01f);
    // It hangs: the chips sag below the anchor on their springs but stay put.
    for (CChip* c : {t.first, t.second}) {
        EXPECT_LT(c->m_vVel.Length(), 0.05f);
        EXPECT_LT(c->m_vPos.y, 10.0f);
        EXPECT_NEAR(c->m_vPos.x, 0.0f, 1e-3f);
        EXPECT_EQ(c->m_nState, 0);
    }
}

TEST(Joint, LowBreakLimitBreaksAndResetReassembles)
{
    HangingTree t;
    // Poses as connected, for the reset check.
    const CVector3 pos1 = t.first->m_vPos, pos2 = t.second->m_vPos;
    const CMatrix4 rot1 = t.first->m_mRot, rot2 = t.second->m_mRot;
    t.anchor->m_aJoints[0].m_fBreakLimit = 0.01f;
    for (int f = 0; f < 30; ++f) t.w.Step();
    EXPECT_EQ(t.first->m_pParent, nullptr);
    EXPECT_EQ(t.first->m_nState, 2);
    EXPECT_EQ(t.first->m_pTop, t.first);
    EXPECT_EQ(t.second->m_pTop, t.first);
    EXPECT_EQ(t.anchor->m_nJoints, 1);
    EXPECT_EQ(t.anchor->m_aJoints[0].m_pDetached, t.first);
    // The broken part falls freely while its own joint holds.
    const float y = t.first->m_vPos.y;
    for (int f = 0; f < 30; ++f) t.w.Step();
    EXPECT_LT(t.first->m_vPos.y, y - 3.0f);
    EXPECT_EQ(t.second->m_pParent, t.first);
    EXPECT_LT(Gap(*t.first, t.first->m_aJoints[0]), 0.02f);

    t.w.ResetTree(*t.anchor, *t.anchor);
    EXPECT_EQ(t.first->m_pParent, t.anchor);
    EXPECT_EQ(t.anchor->m_aJoints[0].m_pChild, t.first);
    EXPECT_EQ(t.second->m_pTop, t.anchor);
    EXPECT_EQ(t.first->m_nState, 0);
    EXPECT_EQ(t.first->m_vPos, pos1);
    EXPECT_EQ(t.second->m_vPos, pos2);
    EXPECT_EQ(t.first->m_mRot, rot1);
    EXPECT_EQ(t.second->m_mRot, rot2);
}

TEST(Joint, AxleSpinsFreelyAndBrakeStopsIt)
{
    AirOff air;
    for (float brake : {0.0f, 50.0f}) {
        CWorld w(kStep, 10);
        w.m_vGravity = {};
        CChip* parent = Plate(w);
        parent->m_bFixed = 1;
        CChip* wheel = w.AddChip(kShapeCylinder, false, 0.6f, 0.1f, 0.6f);
        ASSERT_NE(w.ConnectAxle(*parent, {0.5f, 0, 0}, *wheel, {0, 0, 0}, {0, 1, 0}, brake), nullptr);
        wheel->m_vAngMomentum = TransformVector({0, 5, 0}, wheel->m_mInertia);
        w.RestartRandom();
        for (int f = 0; f < 60; ++f) w.Step();
        if (brake == 0.0f)
            EXPECT_NEAR(wheel->m_vAngVel.y, 5.0f, 0.05f);
        else
            EXPECT_NEAR(wheel->m_vAngVel.y, 0.0f, 0.05f);
        EXPECT_NEAR(wheel->m_vPos.x, 0.5f, 0.01f);
    }
}

TEST(Joint, StabiliserBreaksHeavyTreesEvenWithBreakingOff)
{
    // A child knocked far off its joint point breaks from a tree of 800 but not of 799.
    for (float mass : {799.0f, 800.0f}) {
        CWorld w(kStep, 10);
        CChip* top = Plate(w);
        CChip* child = Plate(w);
        w.ConnectHinge(*top, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0, 1.0f, 0.5f);
        top->ComputeTreeCentre();
        top->m_fTreeMass = mass;
        w.m_bBreaking = 0;
        child->m_vPos += CVector3(0, 1, 0);
        top->m_aJoints[0].m_fLastGap = 1.0f;
        w.StabiliseHeavyTree(*top);
        EXPECT_EQ(child->m_pParent == nullptr, mass >= 800.0f) << mass;
    }
}

TEST(Joint, SameSeedRepeatsATreeBitExactly)
{
    HangingTree a, b;
    a.first->m_vAngMomentum = b.first->m_vAngMomentum = {2, 1, 0};
    a.w.RestartRandom();
    for (int f = 0; f < 60; ++f) a.w.Step();
    b.w.RestartRandom();
    for (int f = 0; f < 60; ++f) b.w.Step();
    EXPECT_EQ(std::memcmp(&a.second->m_vPos, &b.second->m_vPos, sizeof(CVector3)), 0);
    EXPECT_EQ(std::memcmp(&a.second->m_qRot, &b.second->m_qRot, sizeof(CQuaternion)), 0);
}

namespace {

// A parent held still and a child on a joint at rest in zero gravity: the joint's own stress
// stays near zero, so only the smoothed stress carried in decides a tired break.
struct RestingPair {
    CWorld w{kStep, 10};
    CChip* parent;
    CChip* child;
    CJoint* joint;
    RestingPair(EJointKind kind, int childType)
    {
        w.m_vGravity = {};
        parent = Plate(w);
        parent->m_bFixed = 1;
        child = Plate(w);
        child->m_nType = childType;
        joint = kind == kJointAxle ? w.ConnectAxle(*parent, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0)
                                   : w.ConnectHinge(*parent, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0, 1, 0.5f);
        joint->m_fBreakLimit = 30.0f;
        w.m_bBreaking = 1;
        w.RestartRandom();
    }
};

} // namespace

TEST(Joint, TiredHingeBreaksAboveAThirdOfItsLimitUnlessItHoldsAnAxle)
{
    // The smoothed stress after one solve is (s + 4 carried) / 5 with s near 0: 0.8 carried
    // against a third of the limit, 10.
    struct Case {
        EJointKind kind;
        int childType;
        float carried;
        bool breaks;
    };
    const Case cases[] = {
        {kJointHinge, 1, 13.0f, true},         // 10.4 > 10
        {kJointHinge, 1, 12.0f, false},        // 9.6
        {kJointHinge, kTypeAxle, 13.0f, false}, // an axle chip's hinge never tires
        {kJointHinge, kTypeAxle, 40.0f, false},
        {kJointAxle, 1, 13.0f, false},          // axles break on their own stress only
    };
    for (const Case& c : cases) {
        RestingPair p(c.kind, c.childType);
        p.child->m_fStress = c.carried;
        p.w.m_fDt = kStep / 10;
        p.w.SolveJoints(*p.parent);
        EXPECT_EQ(p.child->m_pParent == nullptr, c.breaks)
            << "kind " << c.kind << ", child type " << c.childType << ", carried " << c.carried << ", stress " << p.child->m_fStress;
        if (c.breaks) {
            EXPECT_EQ(p.child->m_nState, 2);
        }
        // With breaking off nothing tires.
        RestingPair off(c.kind, c.childType);
        off.w.m_bBreaking = 0;
        off.child->m_fStress = c.carried;
        off.w.m_fDt = kStep / 10;
        off.w.SolveJoints(*off.parent);
        EXPECT_EQ(off.child->m_pParent, off.parent);
    }
}

TEST(Joint, StabiliserBreaksABentJointAndStraightensOneLessBent)
{
    // The child's axis turned away from the parent's by an angle about z; the damper (at most 1)
    // scales the angle that is compared with a tenth of pi and taken back.
    struct Case {
        float angle, damper;
        bool breaks;
    };
    const Case cases[] = {{0.33f, 1.0f, true}, {0.30f, 1.0f, false}, {0.60f, 0.5f, false},
                          {0.66f, 0.5f, true}, {0.33f, 3.0f, true}, {0.9f, 0.0f, false}};
    for (const Case& c : cases) {
        CWorld w(kStep, 10);
        CChip* top = Plate(w);
        CChip* child = Plate(w);
        CJoint* j = w.ConnectHinge(*top, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0, 1.0f, c.damper);
        top->ComputeTreeCentre();
        top->m_fTreeMass = 800.0f;
        child->m_mRot.RotateZ(c.angle);
        child->UpdateMatrices();
        w.StabiliseHeavyTree(*top);
        const std::string what = "angle " + std::to_string(c.angle) + ", damper " + std::to_string(c.damper);
        EXPECT_EQ(child->m_pParent == nullptr, c.breaks) << what;
        if (c.breaks) continue;
        // Turned back by the share the damper gives: none with damper 0, all of it with 1.
        const float f = std::min(std::max(c.damper, 0.0f), 1.0f);
        const float left = top->WorldVector(j->m_vAxis).AngleTo(child->WorldVector(j->m_vAxis));
        EXPECT_NEAR(left, c.angle * (1.0f - f), 2e-3f) << what;
    }
}

TEST(Joint, StabilisedChildrenKeepMatricesOfTheirTurnAndPlace)
{
    // Each child turned back, pulled back to its joint, both or neither, or broken off by its gap
    // after it was turned: its matrices, world inertia and cleared contacts are then those its
    // turn and position give, as a fresh making of them leaves them.
    struct Case {
        const char* what;
        float angle, gap;
        bool cowl, breaks;
    };
    const Case cases[] = {{"turned and pulled", 0.2f, 0.2f, false, false}, {"turned only", 0.2f, 0.0f, false, false},
                          {"pulled only", 0.0f, 0.2f, false, false},     {"turned cowl", 0.2f, 0.2f, true, false},
                          {"turned, then broken by its gap", 0.2f, 0.5f, false, true}};
    for (const Case& c : cases) {
        CWorld w(kStep, 10);
        CChip* top = Plate(w);
        CChip* child = Plate(w);
        if (c.cowl) child->m_nType = kTypeCowl;
        CJoint* j = w.ConnectHinge(*top, {0, 0, 0.3f}, *child, {0, 0, -0.3f}, {1, 0, 0}, 0, 1.0f, 1.0f);
        top->ComputeTreeCentre();
        top->m_fTreeMass = 800.0f;
        child->m_mRot.RotateZ(c.angle);
        child->m_vPos += CVector3(0, c.gap, 0);
        child->UpdateMatrices();
        j->m_fLastGap = c.breaks ? 1.0f : 0.0f;
        child->m_nContacts = 3;
        child->m_vPrevVel = {1, 2, 3};
        w.StabiliseHeavyTree(*top);
        EXPECT_EQ(child->m_pParent == nullptr, c.breaks) << c.what;
        const CChip before = *child;
        child->UpdateMatrices();
        auto same = [&](const char* name, const void* a, const void* b, size_t n) {
            EXPECT_EQ(std::memcmp(a, b, n), 0) << c.what << ": " << name;
        };
#define SAME(field) same(#field, &before.field, &child->field, sizeof before.field)
        SAME(m_mWorld);
        SAME(m_mRotT);
        SAME(m_qRot);
        SAME(m_mInvInertia);
        SAME(m_mInertia);
        SAME(m_vPrevVel);
        SAME(m_nContacts);
#undef SAME
    }
}

TEST(Joint, TheSharedSequenceChoosesWhichAxisPointComesFirst)
{
    // An axle without brake is its draw and its two point constraints: even draws take the point
    // one axis length back first, odd ones the point one length on.
    struct Pair {
        CWorld w{kStep, 10};
        CChip* parent;
        CChip* child;
        CJoint* joint;
        Pair()
        {
            parent = Plate(w);
            child = Plate(w);
            joint = w.ConnectAxle(*parent, {0.5f, 0, 0}, *child, {0, 0, 0}, {1, 0, 0}, 0);
            // Apart and moving, so that the order matters.
            child->m_vPos += CVector3(0.05f, -0.1f, 0.02f);
            child->m_vMomentum = {3, -2, 1};
            child->m_vAngMomentum = {0.5f, 0.2f, -0.3f};
            child->UpdateMatrices();
            w.m_fDt = kStep / 10;
        }
    };
    int parities[2] = {0, 0};
    bool ordersDiffer = false;
    for (unsigned seed = 0; seed < 8; ++seed) {
        Pair solved, byHand, reversed;
        platform::Srand(seed);
        solved.w.SolveAxleJoint(*solved.parent, *solved.joint);
        platform::Srand(seed);
        const bool even = platform::Rand() % 2 == 0;
        ++parities[even ? 0 : 1];
        const CVector3 a = byHand.joint->m_vAxis, p = byHand.joint->m_vParentPoint, c = byHand.joint->m_vChildPoint;
        for (Pair* h : {&byHand, &reversed}) {
            const bool backFirst = (h == &byHand) == even;
            const float sign = backFirst ? -1.0f : 1.0f;
            h->w.SolvePointJoint(*h->parent, p + a * sign, *h->child, c + a * sign);
            h->w.SolvePointJoint(*h->parent, p - a * sign, *h->child, c - a * sign);
        }
        EXPECT_EQ(std::memcmp(&solved.child->m_vMomentum, &byHand.child->m_vMomentum, sizeof(CVector3)), 0) << seed;
        EXPECT_EQ(std::memcmp(&solved.child->m_vAngMomentum, &byHand.child->m_vAngMomentum, sizeof(CVector3)), 0) << seed;
        EXPECT_EQ(std::memcmp(&solved.parent->m_vAngMomentum, &byHand.parent->m_vAngMomentum, sizeof(CVector3)), 0) << seed;
        ordersDiffer = ordersDiffer || std::memcmp(&reversed.child->m_vMomentum, &byHand.child->m_vMomentum, sizeof(CVector3)) != 0;
    }
    EXPECT_GT(parities[0], 0);
    EXPECT_GT(parities[1], 0);
    EXPECT_TRUE(ordersDiffer) << "the two orders give the same impulses: the test sees nothing";
}
