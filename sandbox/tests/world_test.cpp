/*
 * Builds small physics scenes, steps them by whole frames and checks the fields of the bodies
 * afterwards. The helpers make scenes that repeat exactly from their arguments and compare two
 * bodies bit for bit, which the repeatability tests rely on. Random draws come from one sequence
 * outside the worlds, so a test that compares runs restarts it before stepping. Tests that fire
 * bullets need the global pools first and hold them through a Pools object. The scenes set
 * positions directly, so they refresh the matrices before the first step.
 */
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "air_off.h"
#include "platform/random.h"
#include "scene_chips.h"
#include "test_seed.h"
#include "world/bullet_pool.h"
#include "world/particle_pool.h"
#include "world/world.h"

using namespace world;

namespace {

// The length of one frame. A world made with kStep and 10 splits it into ten substeps of 1/300 s
// each, which is the value m_fDt holds.
constexpr float kStep = 1.0f / 30;

// The observable state of a body, for bit-exact comparisons.
void ExpectSameState(const CChip& a, const CChip& b)
{
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN
    // matches a NaN of the same bits.
    EXPECT_EQ(std::memcmp(&a.m_vPos, &b.m_vPos, sizeof a.m_vPos), 0);
    EXPECT_EQ(std::memcmp(&a.m_qRot, &b.m_qRot, sizeof a.m_qRot), 0);
    EXPECT_EQ(std::memcmp(&a.m_vMomentum, &b.m_vMomentum, sizeof a.m_vMomentum), 0);
    EXPECT_EQ(std::memcmp(&a.m_vAngMomentum, &b.m_vAngMomentum, sizeof a.m_vAngMomentum), 0);
}

// A world of spinning free chips and balls, the same for the same arguments.
std::unique_ptr<CWorld> SpinningWorld(int chips, int balls)
{
    auto w = std::make_unique<CWorld>(kStep, 10);
    for (int i = 0; i < chips; ++i) {
        CChip* c = w->AddChip(i % 2 ? kShapeCylinder : kShapeBox, false, 0.6f, 0.1f, 0.6f);
        c->m_vPos = {static_cast<float>(i), 10, 0};
        // The x spin repeats every seven chips, from 0 to 1.8, so neighbours tumble differently
        // without any random draw.
        c->m_vAngMomentum = {0.3f * static_cast<float>(i % 7), 0.5f, -0.2f};
        c->UpdateMatrices();
    }
    // The balls are left where AddBall puts them, so they all start at one position.
    for (int i = 0; i < balls; ++i) w->AddBall(kShapeEllipsoid, false, 1, 1, 1, 0.5f);
    return w;
}

// Every value of a chip the step writes, but for its contact records: the moving state, the
// substep's contact count and push-outs, the frame's impact and the tree sums.
void ExpectSameStepState(const CChip& a, const CChip& b, int chip)
{
    // The pointers bound one contiguous run of floats, so their difference counts floats and has
    // to be scaled to bytes for memcmp.
    const size_t motion = static_cast<size_t>(a.MotionEnd() - a.MotionBegin()) * sizeof(float);
    EXPECT_EQ(std::memcmp(a.MotionBegin(), b.MotionBegin(), motion), 0) << "chip " << chip;
    EXPECT_EQ(a.m_nContacts, b.m_nContacts) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_vPushOut, &b.m_vPushOut, sizeof a.m_vPushOut), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_vTreePushOut, &b.m_vTreePushOut, sizeof a.m_vTreePushOut), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_fMaxImpact, &b.m_fMaxImpact, sizeof a.m_fMaxImpact), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_fTreeRadius, &b.m_fTreeRadius, sizeof a.m_fTreeRadius), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_fTreeMass, &b.m_fTreeMass, sizeof a.m_fTreeMass), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_vTreeCentre, &b.m_vTreeCentre, sizeof a.m_vTreeCentre), 0) << "chip " << chip;
    EXPECT_EQ(std::memcmp(&a.m_vTreeCoG, &b.m_vTreeCoG, sizeof a.m_vTreeCoG), 0) << "chip " << chip;
}

// Loose plates and hinged pairs dropped, tumbling, onto a flat land from random heights, some
// plates fixed; the same for the same seed. Cut, each loose plate carries a joint record whose
// child broke off, as a parent keeps it.
std::unique_ptr<CWorld> DroppedPlates(uint32_t seed, bool cut)
{
    // The output of mt19937 is fixed by the C++ standard, while the library's distributions may
    // differ between implementations. Scaling the raw draws by hand keeps a seed's scene the same
    // everywhere.
    std::mt19937 dice(seed);
    // The remainder runs from 0 to 10000, so both ends can occur: a draw of 5000 between -2 and 2
    // gives 0.
    auto real = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(dice() % 10001) / 10000.0f; };
    auto w = std::make_unique<CWorld>(kStep, 10);
    GridLand(*w, 1, 640.0f);
    constexpr int kPlaces = 48;
    for (int i = 0; i < kPlaces; ++i) {
        const CVector3 at = GridPlace(i, kPlaces, 2.5f) + CVector3(0, real(-0.2f, 1.5f), 0);
        CChip* c = ScenePlate(*w, at);
        // Braced lists evaluate from left to right, so the three draws reach x, y and z in a fixed
        // order. Function arguments would not promise that.
        c->m_vAngMomentum = {real(-3, 3), real(-3, 3), real(-3, 3)};
        c->m_vMomentum = {real(-2, 2), real(-4, 1), real(-2, 2)};
        // About a quarter of the places get a hinged pair. The second draw happens just for the
        // others, so about 3 in 32 places hold a fixed plate.
        if (dice() % 4 == 0) {
            CChip* next = ScenePlate(*w, at + CVector3(0, 0, -0.6f));
            w->ConnectHinge(*c, {0, 0, -0.3f}, *next, {0, 0, 0.3f}, {-1, 0, 0}, 0, 1, 0.5f);
        } else if (dice() % 8 == 0) {
            // SetShape resets the chip to the origin and clears the momentum drawn above, so the
            // plate has to be put back in its place.
            c->SetShape(kShapeBox, true, 0.6f, 0.1f, 0.6f, 0, 0, 0);
            PlacedChip(c, at);
        }
    }
    for (int i = 0; i < w->m_nChips; ++i) {
        CChip& c = *w->m_apChips[i];
        // ComputeTreeCentre walks down from the chip it is called on, so calling it on the tops
        // covers the hinged children too.
        if (!c.IsTop()) continue;
        // Raising the count alone sends ComputeTreeCentre into its walk over the joints, which a
        // plate with a count of 0 skips.
        if (cut && c.m_nJoints == 0) c.m_nJoints = 1;
        c.ComputeTreeCentre();
    }
    return w;
}

} // namespace

TEST(World, CreationState)
{
    CWorld w(kStep, 10);
    EXPECT_FLOAT_EQ(w.m_fDt, kStep / 10);
    EXPECT_EQ(w.m_vGravity, CVector3(0, -9.807f, 0));
    EXPECT_FLOAT_EQ(w.m_fJointStrength, 0.3f);
    // The solving order starts as the identity over the whole table, not just over the chips in
    // use. ASSERT stops at the first mismatch instead of reporting each entry.
    for (int i = 0; i < kMaxChips; ++i) ASSERT_EQ(w.m_anOrder[i], i);
    ASSERT_NE(w.m_pLandChip, nullptr);
    EXPECT_EQ(w.m_pLandChip->m_nShape, kShapeLand);
    EXPECT_TRUE(w.m_pLandChip->m_bFixed);
    // A zero inverse mass stands for infinite mass: whatever impulse the land receives, the
    // velocity change worked out from it is zero.
    EXPECT_EQ(w.m_pLandChip->m_fInvMass, 0.0f);
}

TEST(World, FullTablesAndBadBallsAreRefused)
{
    CWorld w(kStep, 10);
    for (int i = 0; i < kMaxChips; ++i) ASSERT_NE(w.AddChip(kShapeBox, false, 1, 1, 1), nullptr);
    CChip* last = w.m_apChips[kMaxChips - 1];
    // A refused chip must leave no trace: the count stays at the limit and the last entry still
    // points to the same chip, with its slot number unchanged.
    EXPECT_EQ(w.AddChip(kShapeBox, false, 1, 1, 1), nullptr);
    EXPECT_EQ(w.m_nChips, kMaxChips);
    EXPECT_EQ(w.m_apChips[kMaxChips - 1], last);
    EXPECT_EQ(last->m_nSlot, kMaxChips - 1);

    struct BadBall {
        float size, factor;
    };
    // NaN needs its own case because every ordered comparison with it is false, so a test such as
    // size <= 0 would let it through.
    for (const BadBall& b : {BadBall{0, 1}, BadBall{-1, 1}, BadBall{1, 0}, BadBall{1, -2}, BadBall{NAN, 1}})
        EXPECT_EQ(w.AddBall(kShapeEllipsoid, false, b.size, b.size, b.size, b.factor), nullptr) << b.size;
    EXPECT_EQ(w.m_nBalls, 0);

    for (int i = 0; i < kMaxBalls; ++i) {
        CChip* b = w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 0.5f);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_nSlot, i);
        EXPECT_EQ(b->m_nType, kTypeBall);
        EXPECT_EQ(b->m_vPos, CVector3(0, 5, 0));
        // The last argument scales a density of 1000, so 0.5 gives 500.
        EXPECT_FLOAT_EQ(b->m_fDensity, 500.0f);
        EXPECT_FLOAT_EQ(b->m_fE, 0.4f);
    }
    EXPECT_EQ(w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 1), nullptr);
    EXPECT_EQ(w.m_nBalls, kMaxBalls);
}

// Per substep the body gets the impulse m g N and is integrated 8 times with N/8 by the
// trapezoidal rule (balls once with N), so after S substeps v = g N S and
// y = y0 + g N^2 S (8 S + 7) / 16 for a chip, y0 + g N^2 S^2 / 2 for a ball.
TEST(World, FreeFallMatchesTheIntegrator)
{
    // The closed forms above contain gravity alone, so air forces would spoil them. The object has
    // to live until the last step.
    AirOff air;
    CWorld w(kStep, 10);
    CChip* chip = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    chip->m_vPos = {0, 100, 0};
    chip->UpdateMatrices();
    CChip* ball = w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 1);
    ball->m_vPos = {5, 100, 0};
    ball->UpdateMatrices();
    const int frames = 30;
    for (int f = 0; f < frames; ++f) w.Step();

    // With n = 1/300 and s = 300 both bodies reach -9.807. The chip ends near 95.082 and the ball
    // near 95.097, a gap of about 0.014, so the tolerance of 0.002 still tells the two integration
    // rules apart.
    const double g = -9.807, n = kStep / 10.0, s = frames * 10.0;
    EXPECT_NEAR(chip->m_vVel.y, g * n * s, 1e-4);
    EXPECT_NEAR(chip->m_vPos.y, 100 + g * n * n * s * (8 * s + 7) / 16, 2e-3);
    EXPECT_NEAR(ball->m_vVel.y, g * n * s, 1e-4);
    EXPECT_NEAR(ball->m_vPos.y, 100 + g * n * n * s * s / 2, 2e-3);
    // Exact comparisons on purpose: a straight fall may not add even a rounding error to x or to
    // the rotation.
    EXPECT_EQ(chip->m_vPos.x, 0.0f);
    EXPECT_EQ(chip->m_mRot, CMatrix4(true));
    EXPECT_EQ(w.m_nFrame, 0); // wrapped at 30
}

TEST(World, FixedBodiesAndPausedWorldsStayPut)
{
    CWorld w(kStep, 10);
    CChip* fixed = w.AddChip(kShapeBox, true, 1, 1, 1);
    CChip* ball = w.AddBall(kShapeEllipsoid, true, 1, 1, 1, 1);
    // Integrate clears the momentum of a fixed body instead of using it, so even this push may not
    // move the ball.
    ball->m_vMomentum = {100, 0, 0};
    CChip* free = w.AddChip(kShapeBox, false, 1, 1, 1);
    for (int f = 0; f < 5; ++f) w.Step();
    EXPECT_EQ(fixed->m_vPos, CVector3());
    EXPECT_EQ(ball->m_vPos, CVector3(0, 5, 0));
    EXPECT_EQ(w.m_nFrame, 5);

    const CVector3 before = free->m_vPos;
    w.m_bPaused = 1;
    // A zero substep stands in for what a pause leaves behind. Step is expected to set m_fDt back
    // to kStep / 10 even though the paused world neither moves nor counts the frame.
    w.m_fDt = 0;
    w.Step();
    EXPECT_EQ(free->m_vPos, before);
    EXPECT_EQ(w.m_nFrame, 5);
    EXPECT_FLOAT_EQ(w.m_fDt, kStep / 10);
    w.m_bPaused = 0;
    w.m_bStopped = 1;
    w.Step();
    EXPECT_EQ(free->m_vPos, before);
}

TEST(World, ShuffleDrawsTwoNumbersPerTenChips)
{
    struct Case {
        int chips, drawsPerFrame;
    };
    // The draws are 10 substeps times 2 times the whole tens of chips: 64 chips give 10 * 2 * 6 =
    // 120, and 9 chips give none.
    for (const Case& k : {Case{9, 0}, Case{10, 20}, Case{64, 120}}) {
        auto w = SpinningWorld(k.chips, 0);
        // Seeded after the scene is built, so the draws counted are those of the step alone.
        platform::Srand(7);
        w->Step();
        // A second generator with the same seed is moved on by the expected number of draws. If
        // the next values agree, the step has used up just as many.
        platform::LcgRandom expected(7);
        for (int i = 0; i < k.drawsPerFrame; ++i) expected.Next();
        EXPECT_EQ(platform::Rand(), expected.Next()) << k.chips << " chips";
    }
}

TEST(World, SameSeedGivesBitIdenticalRuns)
{
    auto a = SpinningWorld(64, 3);
    auto b = SpinningWorld(64, 3);
    // Both worlds draw from the same sequence, so each run is finished before the other restarts
    // it. Stepping them in turn would split the draws between them.
    a->RestartRandom();
    for (int f = 0; f < 60; ++f) a->Step();
    b->RestartRandom();
    for (int f = 0; f < 60; ++f) b->Step();
    for (int i = 0; i < 64; ++i) ExpectSameState(*a->m_apChips[i], *b->m_apChips[i]);
    for (int i = 0; i < 3; ++i) ExpectSameState(*a->m_apBalls[i], *b->m_apBalls[i]);
    EXPECT_EQ(std::memcmp(a->m_anOrder, b->m_anOrder, sizeof a->m_anOrder), 0);
    // Two runs that both ended in NaN could still have equal bits, so the result is also checked
    // to be finite.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(a->m_apChips[i]->m_vPos.y));
}

TEST(World, RestartRandomPutsTheOrderBack)
{
    auto w = SpinningWorld(40, 0);
    w->Step();
    bool shuffled = false;
    // Forty chips give 8 draws a substep and 80 in the frame, enough to move at least one entry
    // away from its own index.
    for (int i = 0; i < 40; ++i) shuffled |= w->m_anOrder[i] != i;
    EXPECT_TRUE(shuffled);
    w->RestartRandom();
    for (int i = 0; i < kMaxChips; ++i) ASSERT_EQ(w->m_anOrder[i], i);
    EXPECT_EQ(w->m_bJointOrder, 0);
    // A known first draw shows that the restart uses a fixed seed and leaves the sequence at its
    // start.
    EXPECT_EQ(platform::Rand(), 38);
}

TEST(World, FrameCounterWrapsOncePerSecond)
{
    CWorld w(kStep, 10);
    for (int f = 0; f < 29; ++f) w.Step();
    EXPECT_EQ(w.m_nFrame, 29);
    w.Step();
    EXPECT_EQ(w.m_nFrame, 0);
    // Starting from -1, one step counts up to 0, so the wrap at 30 must not disturb a counter
    // below zero.
    w.m_nFrame = -1;
    w.Step();
    EXPECT_EQ(w.m_nFrame, 0);
}

namespace {

// Ties the global pools to a scope, so they are freed even when an ASSERT returns early. Declared
// before the world, the object is destroyed after it, and the pools outlast the world that uses
// them.
struct Pools {
    Pools() { CreatePools(); }
    ~Pools() { FreePools(); }
};

} // namespace

TEST(World, BulletPassesThroughBallsAndStopsInAChip)
{
    Pools pools;
    CWorld w(kStep, 10);
    CChip* b1 = w.AddBall(kShapeEllipsoid, false, 1, 1, 1, 1);
    CChip* b2 = w.AddBall(kShapeEllipsoid, true, 1, 1, 1, 1);
    // The bullet moves 10 units in a frame, so balls at z = 2 and z = 4 both lie on the path of a
    // single step.
    b1->m_vPos = {0, 10, 2};
    b2->m_vPos = {0, 10, 4};
    CChip* owner = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    owner->m_vPos = {0, 10, 0};
    for (CChip* c : {b1, b2, owner}) c->UpdateMatrices();
    // Fired from the owner through both balls in one frame.
    g_pBulletPool->Fire(owner, {0, 10, 0}, {0, 0, 10}, 15000, 1, 100000, {});
    w.Step();
    EXPECT_EQ(b1->m_anHits[kHitBullet], 1);
    EXPECT_EQ(b2->m_anHits[kHitBullet], 1);
    EXPECT_EQ(owner->m_anHits[kHitBullet], 0);
    // This first shot into a fresh ring sits in slot 0. Its range of 1200 would last for many
    // frames, so -1 shows that the hits ended it.
    EXPECT_EQ(g_pBulletPool->m_pItems[0].m_fRange, -1.0f);
    EXPECT_GT(b1->m_vVel.z, 0.0f);
    EXPECT_EQ(b2->m_vPos, CVector3(0, 10, 4)); // fixed bodies are not pushed
    int sparks = 0;
    // The comparison counts as 0 or 1, so the sum is the number of live particles in the pool.
    for (int i = 0; i < g_pJetPool->m_nCapacity; ++i) sparks += g_pJetPool->m_pItems[i].m_fLife > 0.0f;
    EXPECT_EQ(sparks, 4);
}

TEST(World, BulletTargetsAmongChips)
{
    Pools pools;
    struct Case {
        const char* name;
        int type;
    };
    for (const Case& k : {Case{"chip", kTypeChip}, Case{"cowl", kTypeCowl}, Case{"frame", kTypeFrame}}) {
        SCOPED_TRACE(k.name);
        CWorld w(kStep, 10);
        // Without gravity the target stays on the line of fire for all 100 shots.
        w.m_vGravity = {};
        CChip* owner = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
        CChip* target = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
        target->m_nType = k.type;
        target->m_vPos = {0, 0, 3};
        target->UpdateMatrices();
        int hits = 0;
        for (int shot = 0; shot < 100; ++shot) {
            g_pBulletPool->Fire(owner, {0, 0, 0}, {0, 0, 10}, 1, 1, 100000, {});
            w.Step();
            // The sum relies on Step starting the hit count afresh each frame. If the count piled
            // up, 100 hits would add up to 5050.
            hits += target->m_anHits[kHitBullet];
            // A shot that went past the target would fly on, so the ring is emptied and each step
            // deals with one bullet.
            g_pBulletPool->Clear();
        }
        EXPECT_EQ(owner->m_anHits[kHitBullet], 0);
        if (k.type == 1) {
            EXPECT_EQ(hits, 100);
        } else if (k.type == kTypeCowl) {
            EXPECT_EQ(hits, 0);
        } else {
            // A frame is hit by chance, so a band is checked instead of a number: 16 to 44 hits
            // out of 100 pass.
            EXPECT_GT(hits, 15);
            EXPECT_LT(hits, 45);
        }
    }
}

TEST(World, DestroyedTopChipLetsItsChildrenGo)
{
    Pools pools;
    CWorld w(kStep, 10);
    w.m_vGravity = {};
    CChip* gun = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    // The shot starts at z = -5 and covers 10 units, so it crosses the top chip at the origin
    // within one step.
    gun->m_vPos = {0, 0, -5};
    gun->UpdateMatrices();
    CChip* top = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    CChip* a = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    CChip* b = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
    w.ConnectHinge(*top, {0.3f, 0, 0}, *a, {-0.3f, 0, 0}, {0, 0, -1}, 0, 1, 0.5f);
    w.ConnectHinge(*top, {-0.3f, 0, 0}, *b, {0.3f, 0, 0}, {0, 0, 1}, 0, 1, 0.5f);
    // One shot of this energy takes all of the chip's durability.
    const float energy = 10000.0f * top->m_fMass / 2.52f;
    g_pBulletPool->Fire(gun, {0, 0, -5}, {0, 0, 10}, energy, 1, 100000, {});
    w.Step();
    EXPECT_EQ(top->m_nState, 2);
    EXPECT_EQ(top->m_fDurability, -1.0f);
    for (CChip* c : {a, b}) {
        EXPECT_EQ(c->m_pParent, nullptr);
        EXPECT_EQ(c->m_nState, 2);
        EXPECT_EQ(c->m_pTop, c);
    }
    // The joint records stay behind when the children go, so a count above 0 does not prove that a
    // chip still has children.
    EXPECT_EQ(top->m_nJoints, 2);
}

// Snapshot, run, restore, run again: only with the solving order restarted together with the
// random sequence do the two runs agree, since the order decides which joint gets which draw.
TEST(World, RestoredSnapshotRepeatsTheRunBitExactly)
{
    CWorld w(kStep, 10);
    w.m_bBreaking = 1;
    for (int t = 0; t < 6; ++t) {
        CChip* top = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
        top->m_vPos = {2.0f * static_cast<float>(t), 10, 0};
        top->m_vAngMomentum = {0.2f * static_cast<float>(t), 0.5f, 0};
        top->UpdateMatrices();
        CChip* child = w.AddChip(kShapeBox, false, 0.6f, 0.1f, 0.6f);
        w.ConnectHinge(*top, {0, 0, -0.3f}, *child, {0, 0, 0.3f}, {-1, 0, 0}, 10, 1.0f, 0.5f);
        // The pull on the child grows from 0 to 250 over the six pairs, so the hinges range from
        // unloaded to heavily strained.
        child->m_vMomentum = {0, 0, 50.0f * static_cast<float>(t)};
    }
    w.RestartRandom();
    // Ten frames pass before the snapshot, so it catches bodies in motion instead of the starting
    // pose.
    for (int f = 0; f < 10; ++f) w.Step();
    for (int i = 0; i < w.m_nChips; ++i) {
        w.m_apChipSnapshots[i] = new CChip(kShapeBox, false, 1, 1, 1);
        w.m_apChipSnapshots[i]->CopyFrom(*w.m_apChips[i]);
    }
    auto run = [&](std::vector<CChip>* out) {
        w.RestartRandom();
        for (int f = 0; f < 30; ++f) w.Step();
        // The chips are copied out because the same world is rewound and run again. Pointers into
        // it would make both results show the second run.
        for (int i = 0; i < w.m_nChips; ++i) out->push_back(*w.m_apChips[i]);
    };
    std::vector<CChip> first, second;
    run(&first);
    // This puts back the chips alone. The solving order and the random sequence are restarted at
    // the head of run.
    for (int i = 0; i < w.m_nChips; ++i) w.m_apChips[i]->CopyFrom(*w.m_apChipSnapshots[i]);
    run(&second);
    for (int i = 0; i < w.m_nChips; ++i) ExpectSameState(first[i], second[i]);
}

// A plate without joint records is pulled and cleared in the walk that prepares it, a plate whose
// joints broke off after that walk: the same bits, whether it rests, bounces or falls.
TEST(World, LoosePlatesStepAsPlatesWithBrokenJointsDo)
{
    const uint32_t seed = TestSeed(7705);
    for (const bool wide : {true, false}) {
        auto plain = DroppedPlates(seed, false);
        auto cut = DroppedPlates(seed, true);
        for (CWorld* w : {plain.get(), cut.get()}) {
            w->m_bWideSolving = wide ? 1 : 0;
            // Restarted for each world, since otherwise the second would go on from where the
            // first left the shared sequence.
            w->RestartRandom();
            for (int f = 0; f < 40; ++f) w->Step();
        }
        int resting = 0;
        for (int i = 0; i < plain->m_nChips; ++i) {
            ExpectSameStepState(*plain->m_apChips[i], *cut->m_apChips[i], i);
            resting += plain->m_apChips[i]->m_nContacts > 0;
        }
        // The scene holds plates on the land as well as plates still falling.
        EXPECT_GT(resting, 4) << (wide ? "lanes" : "one chip");
        EXPECT_LT(resting, plain->m_nChips) << (wide ? "lanes" : "one chip");
    }
}
