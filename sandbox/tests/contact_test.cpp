#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "test_seed.h"
#include "world/wide_solver.h"
#include "world/world.h"

using namespace world;

namespace {

constexpr float kStep = 1.0f / 30;

CChip* Ball(CWorld& w, float diameter, const CVector3& pos)
{
    CChip* b = w.AddBall(kShapeEllipsoid, false, diameter, diameter, diameter, 1.0f);
    b->m_vPos = pos;
    b->UpdateMatrices();
    return b;
}

// Resolves the chips' contacts of two worlds built alike, one several chips at a time and one
// chip at a time, in every instruction set this processor runs (eight lanes with 32 vector
// registers (AVX-512), eight with 16 (AVX2), four), and expects the same momenta, push-outs,
// impulses, friction records, greatest impacts and draws.
template <typename Build>
void ExpectTogetherAsAlone(Build build)
{
    struct Widest {
        ~Widest() { CWideSolver::UseSet(CWideSolver::Widest()); }
    } widest;
    for (int set = CWideSolver::kAnySet; set <= CWideSolver::Widest(); ++set) {
        SCOPED_TRACE("instruction set " + std::to_string(set));
        CWideSolver::UseSet(static_cast<CWideSolver::ESet>(set));
        CWorld together(kStep, 10), alone(kStep, 10);
        build(together);
        build(alone);
        alone.m_bWideSolving = 0;
        int draws[2];
        CWorld* worlds[2] = {&together, &alone};
        for (int k = 0; k < 2; ++k) {
            platform::Srand(3);
            worlds[k]->ResolveChipContacts();
            draws[k] = platform::Rand();
        }
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        EXPECT_EQ(draws[0], draws[1]);
        for (int i = 0; i < together.m_nChips; ++i) {
            SCOPED_TRACE(i);
            const CChip& a = *together.m_apChips[i];
            const CChip& b = *alone.m_apChips[i];
            EXPECT_TRUE(same(a.m_vMomentum, b.m_vMomentum));
            EXPECT_TRUE(same(a.m_vAngMomentum, b.m_vAngMomentum));
            EXPECT_TRUE(same(a.m_vStepImpulse, b.m_vStepImpulse));
            EXPECT_TRUE(same(a.m_vStepAngImpulse, b.m_vStepAngImpulse));
            EXPECT_TRUE(same(a.m_vPushOut, b.m_vPushOut));
            EXPECT_TRUE(same(a.m_fMaxImpact, b.m_fMaxImpact));
            for (int k = 0; k < a.m_nContacts; ++k) {
                EXPECT_TRUE(same(a.m_aContacts[k].m_vImpulse, b.m_aContacts[k].m_vImpulse)) << k;
                EXPECT_TRUE(same(a.m_aContacts[k].m_vFriction, b.m_aContacts[k].m_vFriction)) << k;
            }
        }
    }
}

} // namespace

TEST(Contact, BallPairDepthNormalsAndPoint)
{
    CWorld w(kStep, 10);
    CChip* a = Ball(w, 1.2f, {0, 0, 0});
    CChip* b = Ball(w, 1.2f, {1, 0, 0});
    w.CollideChip(*a, *b);
    ASSERT_EQ(a->m_nContacts, 1);
    ASSERT_EQ(b->m_nContacts, 1);
    EXPECT_NEAR(a->m_aContacts[0].m_fDepth, -0.1f, 1e-6f);
    EXPECT_NEAR(b->m_aContacts[0].m_fDepth, -0.1f, 1e-6f);
    EXPECT_EQ(a->m_aContacts[0].m_vNormal, CVector3(-1, 0, 0));
    EXPECT_EQ(b->m_aContacts[0].m_vNormal, CVector3(1, 0, 0));
    EXPECT_NEAR(a->m_aContacts[0].m_vPoint.x, 0.6f, 1e-6f);
    EXPECT_EQ(a->m_aContacts[0].m_pOther, b);
    EXPECT_EQ(a->m_anHits[kHitObject], 1);
    EXPECT_EQ(b->m_anHits[kHitObject], 1);
}

TEST(Contact, BallsPushedTogetherSeparate)
{
    CWorld w(kStep, 10);
    w.m_vGravity = {};
    CChip* a = Ball(w, 1.2f, {0, 0, 0});
    CChip* b = Ball(w, 1.2f, {1, 0, 0});
    a->m_vMomentum = CVector3(1, 0, 0) * a->m_fMass;
    b->m_vMomentum = CVector3(-1, 0, 0) * b->m_fMass;
    for (int f = 0; f < 30; ++f) w.Step();
    const float gap = (b->m_vPos - a->m_vPos).Length();
    EXPECT_GE(gap, 1.2f - 1e-3f);
    // They move apart symmetrically and no longer approach.
    EXPECT_NEAR(a->m_vPos.x + b->m_vPos.x, 1.0f, 1e-4f);
    EXPECT_LE(a->m_vVel.x, 0.0f);
    EXPECT_GE(b->m_vVel.x, 0.0f);
}

TEST(Contact, RestingContactOnlyPushesOut)
{
    // A ball touching a fixed ball without moving towards it: no impulse, only the push-out.
    CWorld w(kStep, 10);
    CChip* a = Ball(w, 1.2f, {0, 0, 0});
    CChip* b = w.AddBall(kShapeEllipsoid, true, 1.2f, 1.2f, 1.2f, 1.0f);
    b->m_vPos = {1, 0, 0};
    b->UpdateMatrices();
    a->m_vVel = {-1, 0, 0}; // moving away
    w.CollideChip(*a, *b);
    platform::Srand(0);
    w.ResolveContacts(*a);
    EXPECT_EQ(a->m_vMomentum, CVector3());
    EXPECT_EQ(a->m_aContacts[0].m_vImpulse, CVector3());
    EXPECT_NEAR(a->m_vPushOut.x, -0.1f, 1e-6f); // not halved for a ball
    EXPECT_EQ(platform::Rand(), 38);             // no friction draw

    // The fixed side keeps its contact and never responds.
    w.ResolveContacts(*b);
    EXPECT_EQ(b->m_vPushOut, CVector3());
}

TEST(Contact, ChipPointsAgainstABallOnBothLists)
{
    CWorld w(kStep, 10);
    CChip* chip = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    chip->m_ActivePoints = chip->m_FullPoints;
    CChip* ball = Ball(w, 1.0f, {0, 0.45f, 0});
    chip->UpdateMatrices();
    w.CollideChip(*chip, *ball);
    // Only the centre point (0, 0, 0) lies inside the ball of radius 0.5.
    ASSERT_EQ(chip->m_nContacts, 1);
    EXPECT_EQ(chip->m_aContacts[0].m_nPoint, 8);
    EXPECT_NEAR(chip->m_aContacts[0].m_fDepth, -0.05f, 1e-6f);
    EXPECT_EQ(chip->m_aContacts[0].m_vNormal, CVector3(0, -1, 0));
    ASSERT_EQ(ball->m_nContacts, 1);
    EXPECT_EQ(ball->m_aContacts[0].m_nPoint, -1);
    EXPECT_EQ(ball->m_aContacts[0].m_vNormal, CVector3(0, 1, 0));
    EXPECT_EQ(ball->m_anHits[kHitChip], 1);

    // Resolved from the chip's side, the push-out is halved.
    chip->m_vVel = {0, 1, 0};
    w.ResolveContacts(*chip);
    EXPECT_NEAR(chip->m_vPushOut.y, -0.025f, 1e-6f);
    EXPECT_LT(chip->m_vMomentum.y, 0.0f);
}

TEST(Contact, ListIsBoundedUnderManyChips)
{
    CWorld w(kStep, 10);
    CChip* ball = Ball(w, 4.0f, {0, 0, 0});
    for (int i = 0; i < 8; ++i) {
        CChip* c = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
        c->m_ActivePoints = c->m_FullPoints;
        c->UpdateMatrices();
        w.CollideChip(*c, *ball);
    }
    EXPECT_EQ(ball->m_nContacts, kMaxContacts);
    EXPECT_EQ(ball->m_anHits[kHitChip], 72);
}

TEST(Contact, BallRestingOnAChipWithoutLandDoesNotDrift)
{
    // Without land no land stage clears the push-outs; they must not pile up all the same.
    CWorld w(kStep, 10);
    CChip* plate = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    plate->m_ActivePoints = plate->m_FullPoints;
    plate->m_bFixed = 1;
    plate->UpdateMatrices();
    CChip* ball = Ball(w, 1.0f, {0, 1.0f, 0});
    for (int f = 0; f < 300; ++f) w.Step();
    EXPECT_EQ(plate->m_vPos, CVector3());
    EXPECT_NEAR(ball->m_vPos.y, 0.5f, 0.05f);
    EXPECT_NEAR(ball->m_vPos.x, 0.0f, 1e-3f);
    EXPECT_NEAR(ball->m_vPos.z, 0.0f, 1e-3f);
    EXPECT_LT(ball->m_vVel.Length(), 0.1f);
}

// Chips whose contacts are all with the land are resolved several at a time: every momentum,
// push-out, impulse, friction record, greatest impact and draw comes out as one chip at a time
// gives it. Groups are cut short by chips that go one at a time (a wheel, a chip touching a
// ball, one touching a fixed chip); contacts are deep, shallow, apart, resting and sliding, some
// counts above eight.
TEST(Contact, ChipsResolvedTogetherGiveWhatEachGivesAlone)
{
    auto build = [](CWorld& w) {
        unsigned s = 11;
        auto next = [&s] { return static_cast<float>((s = s * 1103515245u + 12345u) >> 8 & 0xFFFF) / 65535.0f; };
        auto around = [&](float size) { return CVector3(next() - 0.5f, next() - 0.5f, next() - 0.5f) * size; };
        CChip* ball = Ball(w, 1.0f, {0, 2, 0});
        for (int i = 0; i < 23; ++i) {
            CChip* c = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
            const float speed = i % 4 == 0 ? 120.0f : (i % 4 == 1 ? 0.05f : 3.0f);
            // Some come down almost straight without turning: their contacts hold.
            const bool resting = i % 5 == 2 || i == 8;
            c->m_vPos = around(20.0f);
            c->m_vVel = resting ? CVector3(0, -2, 0) + around(0.02f) : around(speed);
            c->m_vAngVel = around(resting ? 0.02f : speed);
            c->m_vMomentum = around(speed);
            c->m_vAngMomentum = resting ? CVector3() : around(i % 3 == 0 ? 100.0f : 1.0f);
            c->m_vStepImpulse = around(1.0f);
            c->m_vStepAngImpulse = around(1.0f);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) c->m_mInvInertia.m[r][k] = r == k ? 1.0f + 4.0f * next() : 0.3f * (next() - 0.5f);
            c->m_fInvMass = 0.1f + next();
            c->m_fE = next();
            c->m_fC = next();
            c->m_fD = next();
            const int contacts = i * 7 % 13;
            for (int k = 0; k < contacts; ++k) {
                const CVector3 n = CVector3(0, 1, 0) + around(resting ? 0.01f : (k % 3 == 0 ? 3.0f : 0.2f));
                float depth = -0.2f * next();
                if (k % 5 == 4) depth = 0.05f;
                CChip* other = i == 9 && k == 1 ? ball : w.m_pLandChip;
                CContact* ct = c->AppendContact(k, c->m_vPos + around(0.8f), k % 4 == 0 ? n : n.Normalized(), depth, other);
                ct->m_fDFactor = 0.5f + next();
                ct->m_fCFactor = 0.5f + next();
                ct->m_fRollLoss = i == 5 ? 0.5f : 0.0f;
            }
            // Contact 0's friction record sums over the frame.
            if (contacts > 0) c->m_aContacts[0].m_vFriction = around(2.0f);
            if (i == 5) c->m_nType = kTypeWheel;
            if (i == 16) c->m_bFixed = 1;
            if (i == 18) c->m_pTop = w.m_apChips[17]; // two chips of one tree
        }
        // A chip resting on a fixed chip as well as on the land.
        CChip* block = w.AddChip(kShapeBox, true, 1.0f, 1.0f, 1.0f);
        block->m_fC = 0.7f;
        block->m_fD = 0.4f;
        block->m_fE = 0.3f;
        CChip& c = *w.m_apChips[12];
        c.AppendContact(c.m_nContacts, c.m_vPos + around(0.8f), CVector3(0, 1, 0), -0.1f, block);
        w.m_pLandChip->m_fE = 0.6f;
    };
    ExpectTogetherAsAlone(build);
}

// The same for generated groups: chips of one to a dozen contacts (now and then up to the most
// a chip keeps), all of a group with as many or some with fewer, contacts that all hold, that slide and that part, depths that sum to zero,
// now and then a wheel or a chip touching a ball among them (they go one at a time). The last
// rounds put the contacts on a few faces: most share one normal, now and then one has the other
// sign in x, y or z alone, so that contacts side by side share their normals in some lanes only.
TEST(Contact, GeneratedChipsResolvedTogetherGiveWhatEachGivesAlone)
{
    const std::uint32_t seed = TestSeed(76);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool faces = round >= 16;
        std::mt19937 style(seed + round);
        const int chips = 1 + static_cast<int>(style() % 30);
        const bool sameCounts = style() % 2 == 0, resting = style() % 3 != 0, oddOnes = style() % 3 == 0;
        // Now and then many contacts, up to the most a chip keeps.
        const int most = style() % 4 == 0 ? kMaxContacts : 12;
        const int count = 1 + static_cast<int>(style() % most);
        const unsigned scene = style();
        ExpectTogetherAsAlone([&](CWorld& w) {
            std::mt19937 r(scene);
            auto unit = [&r] { return static_cast<float>(r() % 65536) / 65535.0f; };
            auto around = [&](float size) { return CVector3(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f) * size; };
            CChip* ball = Ball(w, 1.0f, {0, 2, 0});
            for (int i = 0; i < chips; ++i) {
                CChip* c = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
                // Resting chips come down slowly without turning: with a firm grip their contacts hold.
                const bool rests = resting && r() % 8 != 0;
                c->m_vPos = around(30.0f);
                c->m_vVel = rests ? CVector3(0, -0.5f, 0) + around(0.001f) : around(6.0f);
                c->m_vAngVel = around(rests ? 0.001f : 6.0f);
                c->m_vMomentum = around(4.0f);
                c->m_vAngMomentum = rests ? around(0.001f) : around(40.0f);
                c->m_vStepImpulse = around(1.0f);
                c->m_vStepAngImpulse = around(1.0f);
                for (int row = 0; row < 3; ++row)
                    for (int k = 0; k < 3; ++k) c->m_mInvInertia.m[row][k] = row == k ? 1.0f + 4.0f * unit() : 0.3f * (unit() - 0.5f);
                c->m_fInvMass = 0.1f + unit();
                c->m_fE = unit();
                c->m_fC = rests ? 2.0f + unit() : unit();
                c->m_fD = unit();
                const int contacts = sameCounts ? count : 1 + static_cast<int>(r() % most);
                // Now and then the depths cancel: a chip with a depth sum of zero takes no response.
                const bool cancels = contacts % 2 == 0 && r() % 10 == 0;
                for (int k = 0; k < contacts; ++k) {
                    CVector3 n = (CVector3(0, 1, 0) + around(rests ? 0.0f : 0.4f)).Normalized();
                    if (faces) {
                        n = CVector3(0.48f, 0.8f, 0.36f);
                        const unsigned flip = r() % 48;
                        if (flip < 3) (&n.x)[flip] = -(&n.x)[flip];
                    }
                    float depth = cancels ? (k % 2 == 0 ? -0.125f : 0.125f) : -0.2f * unit();
                    if (!cancels && !rests && r() % 6 == 0) depth = 0.05f; // apart
                    const bool touchesBall = oddOnes && r() % 40 == 0;
                    CContact* ct = c->AppendContact(k, c->m_vPos + around(0.8f), n, depth, touchesBall ? ball : w.m_pLandChip);
                    ct->m_fDFactor = 0.5f + unit();
                    ct->m_fCFactor = rests ? 1.0f + unit() : 0.5f + unit();
                }
                c->m_aContacts[0].m_vFriction = around(2.0f);
                if (oddOnes && r() % 12 == 0) c->m_nType = kTypeWheel;
            }
            w.m_pLandChip->m_fE = 0.6f;
        });
    }
}
