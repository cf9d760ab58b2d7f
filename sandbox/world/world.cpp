/*
 * Keeps a world's chips, balls and land, and moves them forward a frame at a time. Step first
 * settles the bullets' hits and the pools, refreshes the bodies and narrows the land faces, then
 * runs the substeps. A substep goes from positions to contacts to momenta: trees are prepared and
 * pulled by gravity, collisions collect contacts, these are resolved into impulses and push-outs,
 * and the joints are solved as the bodies are integrated. Most passes over the chips go through
 * m_anOrder, a permutation of the slots in use that is shuffled a little each substep with the
 * shared random numbers. The number and order of draws are therefore part of the result.
 */
#include "world/world.h"

#include <cmath>
#include <cstddef>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/random.h"
#include "world/bullet_pool.h"
#include "world/chip_rules.h"
#include "world/fluid.h"
#include "world/geometry.h"
#include "world/particle_pool.h"
#include "world/wide_solver.h"

namespace world {

CWorld* g_pWorld = nullptr;

namespace {

// NaN and the infinities fail here too, not only zero and negative values.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

// Size of the sparks a bullet strikes: (energy / 15000)^(1/3).
float SparkSize(float energy) { return static_cast<float>(std::pow(energy * 6.666666666666667e-05, 1.0 / 3.0)); }

// Two sparks at a hit point, the first a little smaller.
void Sparks(const CVector3& at, float size, float r, float g, float b)
{
    // Without a jet pool no random numbers are drawn either, so the draws that follow depend on
    // whether the pool exists. At size 1 the first spark gets 0.02 to 0.0396 and the second 0.03
    // to 0.0496.
    if (!g_pJetPool) return;
    const float g1 = (0.5f + 0.01f * static_cast<float>(platform::Rand() % 50)) * size * 0.04f;
    g_pJetPool->Emit(at, {}, {}, g1, size, 0.04f, r, g, b);
    const float g2 = (0.75f + 0.01f * static_cast<float>(platform::Rand() % 50)) * size * 0.04f;
    g_pJetPool->Emit(at, {}, {}, g2, size, 0.04f, r, g, b);
}

// The push of a bullet of the given energy striking the body at the hit point. Fixed bodies
// are not moved.
void Strike(CChip& body, const CBullet& bullet, const CVector3& unit, const CVector3& hit)
{
    // Two pushes of equal size: one along the bullet's flight, which can turn the body when it
    // strikes off centre, and one from the hit point towards m_vPos, whose line runs through the
    // centre.
    if (body.m_bFixed) return;
    body.ApplyForceAt(unit * bullet.m_fEnergy, hit);
    body.ApplyForceAt((body.m_vPos - hit).Normalized() * bullet.m_fEnergy, hit);
}

// Calls f(bullet, unit direction, speed) for every bullet still flying.
template <typename F>
void ForEachFlyingBullet(F&& f)
{
    // The range is tested as each bullet's turn comes, so a callback that sets m_fRange negative
    // takes that bullet out of the later passes of the frame as well. Direction and speed are
    // worked out before the call and don't follow changes the callback makes to the velocity.
    if (!g_pBulletPool) return;
    for (int i = 0; i < g_pBulletPool->m_nCapacity; ++i) {
        CBullet& bullet = g_pBulletPool->m_pItems[i];
        if (bullet.m_fRange > 0.0f) f(bullet, bullet.m_vVel.Normalized(), bullet.m_vVel.Length());
    }
}

// Numbers below the smallest normal float (about 1e-38) are taken and given as zero while the
// step runs: a resting body's nearly axis-aligned turn makes many such products, and processors
// compute them tens of times slower. Every step of every run computes the same way.
class FlushTinyNumbers {
public:
#if defined(__SSE2__)
    // The control register belongs to the calling thread. The destructor puts the whole saved
    // value back, so the caller's rounding and exception settings survive a step. Without SSE2 the
    // class is empty and has no effect.
    FlushTinyNumbers() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushTinyNumbers() { _mm_setcsr(saved_); }

private:
    static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
    unsigned saved_;
#endif
};

} // namespace

// The number of substeps must be above zero, as the step is divided by it here and in each later
// step.
CWorld::CWorld(float step, int substeps)
    : m_fStep(step), m_nSubsteps(substeps), m_fDt(step / static_cast<float>(substeps)),
      m_pWideSolver(new CWideSolver())
{
    ResetSolvingOrder();
    m_pLandChip = new CChip(kShapeLand, true, 500.0f, 500.0f, 500.0f);
    m_pLandChip->m_pWorld = this;
    m_pLandChip->m_nMesh = -1;
}

CWorld::~CWorld()
{
    ClearChips();
    ClearBalls();
    if (m_pLand != nullptr) m_pLand->Free();
    delete m_pLand;
    delete m_pLandChip;
}

void CWorld::SetStep(float step)
{
    m_fStep = step;
    m_fDt = step / static_cast<float>(m_nSubsteps);
}

// The whole array is filled, not just the slots in use, so that a chip added later already finds
// its own index at its place in the order.
void CWorld::ResetSolvingOrder()
{
    for (int i = 0; i < kMaxChips; ++i) m_anOrder[i] = i;
    m_bJointOrder = 0;
}

// Seeding alone would not repeat a run: the order still holds the swaps of earlier draws, so it
// goes back to the start too.
void CWorld::RestartRandom()
{
    platform::Srand(0);
    ResetSolvingOrder();
}

void CWorld::ClearChips()
{
    for (int i = 0; i < kMaxChips; ++i) {
        delete m_apChips[i];
        delete m_apChipSnapshots[i];
        m_apChips[i] = m_apChipSnapshots[i] = nullptr;
        // A shuffled order must not outlive its chips. After 20 chips, entry 0 might hold 17; with
        // only 5 new chips that would lead OrderedChip to an empty slot.
        m_anOrder[i] = i;
    }
    m_nChips = 0;
}

void CWorld::ClearBalls()
{
    for (int i = 0; i < kMaxBalls; ++i) {
        delete m_apBalls[i];
        delete m_apBallSnapshots[i];
        m_apBalls[i] = m_apBallSnapshots[i] = nullptr;
    }
    m_nBalls = 0;
}

// Slots are filled without gaps, and m_nSlot is the index in m_apChips. Shuffling touches only
// entries below m_nChips, so the new slot's entry in m_anOrder still names itself and the order
// stays a permutation. The world owns the chip; the result is null when the world is full.
CChip* CWorld::AddChip(int shape, bool fixed, float sx, float sy, float sz, float ax, float ay, float az)
{
    if (m_nChips >= kMaxChips) return nullptr;
    CChip* chip = new CChip(shape, fixed, sx, sy, sz);
    chip->m_nSlot = m_nChips;
    chip->m_pWorld = this;
    chip->SetInitialOrientation(ax, ay, az);
    m_apChips[m_nChips++] = chip;
    return chip;
}

CChip* CWorld::AddBall(int shape, bool fixed, float sx, float sy, float sz, float densityFactor,
                       float ax, float ay, float az)
{
    if (m_nBalls >= kMaxBalls) return nullptr;
    // A ball without size or density would get an infinite inverse mass.
    if (!PositiveFinite(sx) || !PositiveFinite(sy) || !PositiveFinite(sz) ||
        !PositiveFinite(densityFactor))
        return nullptr;
    CChip* ball = new CChip(shape, fixed, sx, sy, sz);
    ball->m_fDensity *= densityFactor;
    ball->m_nType = kTypeBall;
    ball->m_nSlot = m_nBalls;
    ball->m_pWorld = this;
    ball->Reset();
    ball->m_fE = 0.4f;
    ball->m_fC = 0.7f;
    ball->m_fD = 0.6f;
    ball->m_fDrag = 0.5f;
    ball->m_vPos = CVector3(0.0f, 5.0f, 0.0f);
    ball->SetInitialOrientation(ax, ay, az);
    // Comes after the position and the orientation are set, so that the matrices are made from
    // both.
    ball->UpdateMatrices();
    m_apBalls[m_nBalls++] = ball;
    return ball;
}

// Clears the velocities along with the momenta, as both are stored and one would otherwise
// contradict the other. Positions stay, and the balls keep their motion.
void StopAllChips(CWorld& world)
{
    for (int i = 0; i < world.m_nChips; ++i) {
        CChip& c = *world.m_apChips[i];
        c.m_vMomentum = c.m_vAngMomentum = CVector3();
        c.m_vStepImpulse = c.m_vStepAngImpulse = CVector3();
        c.m_vVel = c.m_vPrevVel = c.m_vAngVel = CVector3();
    }
}

// The balls are tested as well as the chips; an empty world counts as finite.
bool AllChipsFinite(const CWorld& world)
{
    for (int i = 0; i < world.m_nChips; ++i)
        if (!world.m_apChips[i]->IsFinite()) return false;
    for (int i = 0; i < world.m_nBalls; ++i)
        if (!world.m_apBalls[i]->IsFinite()) return false;
    return true;
}

// ---- the frame step ----

void CWorld::Step(bool fluidForBallsOnly)
{
    // Declared first so that it covers the whole step and is undone on the early return too.
    const FlushTinyNumbers flush;
    m_fDt = m_fStep / static_cast<float>(m_nSubsteps);
    if (Halted()) return;
    // The hit counts are cleared before the bullet passes, which add to them. Balls are tested
    // before chips, and a bullet spent on a ball is skipped by the chip and land passes.
    SavePositionsAndClearHits();
    CollideBulletsWithBalls();
    CollideBulletsWithChips();
    BulletsIntoLand();
    UpdatePools();
    RefreshBodies();
    UpdateLandLists();
    // Nothing in a substep halts the world: only the last is followed by none.
    for (int s = 0; s < m_nSubsteps; ++s) {
        // With 10 substeps this is set for s = 0 to 8 and clear for s = 9. SolveAndIntegrate reads
        // it to ask for world matrices only in the last substep.
        m_bInterimSubstep = s + 1 < m_nSubsteps;
        RunSubstep(s, fluidForBallsOnly);
        if (Halted()) break;
    }
    m_bInterimSubstep = 0;
    AdvanceFrameCounter();
}

void CWorld::SavePositionsAndClearHits()
{
    auto save = [](CChip& c) {
        c.m_vPrevPos = c.m_vPos;
        for (int& h : c.m_anHits) h = 0;
    };
    for (int i = 0; i < m_nChips; ++i) save(*m_apChips[i]);
    for (int i = 0; i < m_nBalls; ++i) save(*m_apBalls[i]);
}

void CWorld::CollideBulletsWithBalls()
{
    ForEachFlyingBullet([this](CBullet& bullet, const CVector3& unit, float speed) {
        for (int k = 0; k < m_nBalls; ++k) {
            CChip& ball = *m_apBalls[k];
            const float t = RaySphereParam(ball.m_vPos, ball.m_fRadius, bullet.m_vPos, unit);
            // The distance along the flight is compared with the length of the velocity, so at
            // speed 10 a ball at 4 is hit and one at 12 is not yet. The loop goes on after a hit:
            // a bullet strikes each ball within its reach.
            if (!(t >= 0.0f && speed > t)) continue;
            ++ball.m_anHits[kHitBullet];
            bullet.m_fRange = -1.0f;
            const CVector3 hit = bullet.m_vPos + unit * t;
            Strike(ball, bullet, unit, hit);
            Sparks(hit, SparkSize(bullet.m_fEnergy), 1, 1, 1);
        }
    });
}

void CWorld::CollideBulletsWithChips()
{
    // Unlike the pass over the balls, this one first looks through all chips and then strikes only
    // the nearest. The bullet's owner and cowls let it through.
    ForEachFlyingBullet([this](CBullet& bullet, const CVector3& unit, float speed) {
        CChip* target = nullptr;
        float best = 1000000.0f;
        for (int k = 0; k < m_nChips; ++k) {
            CChip& chip = *m_apChips[k];
            if (&chip == bullet.m_pOwner || chip.m_nType == kTypeCowl) continue;
            // Frames are thin: a bullet finds them only three times in ten.
            if (IsFrameType(chip.m_nType) && platform::Rand() % 100 < 70) continue;
            // The target is a sphere of radius 0.3 whatever the chip's size.
            const float t = RaySphereParam(chip.m_vPos, 0.3f, bullet.m_vPos, unit);
            if (t >= 0.0f && speed > t && t < best) {
                best = t;
                target = &chip;
            }
        }
        if (!target) return;
        CChip& chip = *target;
        bullet.m_fRange = -1.0f;
        ++chip.m_anHits[kHitBullet];
        const CVector3 hit = bullet.m_vPos + unit * best;
        Strike(chip, bullet, unit, hit);
        // Light chips suffer more: an energy of 1000 costs a chip of mass 100 25.2 points, and one
        // of mass 50 twice that. A mass of zero is passed over to avoid the division.
        if (chip.m_fMass > 0.0f) chip.m_fDurability -= bullet.m_fEnergy / chip.m_fMass * 2.52f;
        const float size = SparkSize(bullet.m_fEnergy);
        if (chip.m_fDurability < 1.0f) {
            Sparks(hit, size, 0, 0, 0);
            if (chip.m_pParent) {
                DetachChip(chip);
            } else {
                // A top has no parent to be cut from, so its children are cut from it instead.
                // Joint records may hold no child, hence the test.
                for (int j = 0; j < chip.m_nJoints; ++j) {
                    if (CChip* child = chip.m_aJoints[j].m_pChild) {
                        child->m_nState = kChipBroken;
                        DetachChip(*child);
                    }
                }
            }
            chip.m_nState = kChipBroken;
            chip.m_fDurability = -1.0f;
        } else {
            Sparks(hit, size, 1, 1, 1);
        }
    });
}

void CWorld::BulletsIntoLand()
{
    if (!g_pBulletPool || !g_pJetPool) return;
    for (int i = 0; i < g_pBulletPool->m_nCapacity; ++i) {
        const CBullet& bullet = g_pBulletPool->m_pItems[i];
        if (!(bullet.m_fRange > 0.0f && bullet.m_fLandDistance < 0.0f)) continue;
        // A fifth root, so the size grows slowly: an energy of 5000 gives 1, and it takes 32 times
        // as much, 160000, to give 2.
        const float g = static_cast<float>(std::pow(bullet.m_fEnergy * 0.0002, 0.2));
        const CVector3& at = bullet.m_vLandPoint;
        g_pJetPool->Emit(at, {}, {}, g * 0.08f, g, 0.04f, 0.5f, 0.48f, 0.4f);
        const float g2 = (0.5f + 0.01f * static_cast<float>(platform::Rand() % 50)) * g * 0.08f;
        g_pJetPool->Emit(at, {}, {}, g2, g, 0.04f, 0.5f, 0.48f, 0.4f);
        const float g3 = (0.75f + 0.01f * static_cast<float>(platform::Rand() % 50)) * g * 0.08f;
        g_pJetPool->Emit(at, {}, {}, g3, g, 0.04f, 0.5f, 0.48f, 0.4f);
    }
}

void CWorld::UpdatePools()
{
    if (g_pDustPool) g_pDustPool->Update();
    if (g_pSplashPool) g_pSplashPool->Update();
    if (g_pBulletPool) g_pBulletPool->Update();
    if (g_pJetPool) g_pJetPool->Update();
}

// Impacts and step impulses are cleared here once a frame, not once a substep, so they can gather
// over all its substeps.
void CWorld::RefreshBodies()
{
    auto refresh = [](CChip& c) {
        c.UpdateMatrices();
        c.m_fMaxImpact = 0.0f;
        c.m_vStepImpulse = c.m_vStepAngImpulse = CVector3();
    };
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        refresh(c);
        c.m_aContacts[0].m_vFriction = CVector3();
        if (c.m_nType == kTypeArm) {
            // Arms charge by a fixed amount per frame, whatever the step length. With a cap of
            // 12000, a charge of 10000 becomes 15000 and is cut to 12000.
            c.m_fEnergy += 5000.0f;
            if (c.m_fEnergy > c.m_fEnergyCap) c.m_fEnergy = c.m_fEnergyCap;
        }
    }
    for (int i = 0; i < m_nBalls; ++i) refresh(*m_apBalls[i]);
}

// Any earlier land is freed and deleted, so pointers to it end here. The world owns the one
// returned.
CLand* CWorld::CreateLand(int32_t vertices, int32_t faces)
{
    if (m_pLand != nullptr) m_pLand->Free();
    delete m_pLand;
    m_pLand = new CLand(vertices, faces);
    m_pLandChip->Reset();
    m_pLandChip->m_fE = m_pLandChip->m_fC = m_pLandChip->m_fD = 1.0f;
    return m_pLand;
}

void CWorld::CollectLandFaces(float k)
{
    m_pLand->ClearCoarseList();
    // The coarse list must last until the frame counter wraps, so it allows for a movement of k in
    // each frame: with k = 7 and a step of 1/30, that is 210 around the tree.
    const float far = k / m_fStep;
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        if (c.IsTop()) m_pLand->CollectFaces(c.m_vTreeCentre, far + c.m_fTreeRadius);
    }
    for (int i = 0; i < m_nBalls; ++i)
        m_pLand->CollectFaces(m_apBalls[i]->m_vTreeCentre, far + m_apBalls[i]->m_fTreeRadius);
}

// Each body has its own list number: chips use their slot, balls kMaxChips plus theirs, so the two
// never share one. The substep narrowing uses the same numbers.
void CWorld::NarrowLandFaces(float k)
{
    m_pLand->ClearFrameList();
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        if (c.IsTop()) m_pLand->NarrowFaces(c.m_vTreeCentre, c.m_fTreeRadius + k, i);
    }
    for (int i = 0; i < m_nBalls; ++i)
        m_pLand->NarrowFaces(m_apBalls[i]->m_vTreeCentre, m_apBalls[i]->m_fTreeRadius + k, kMaxChips + i);
}

void CWorld::UpdateLandLists()
{
    if (m_pLand == nullptr) return;
    // The wide search runs only when the counter is at 0; the other frames narrow down what it
    // found.
    if (m_nFrame < 1) CollectLandFaces(7.0f);
    for (int i = 0; i < m_nChips; ++i) m_apChips[i]->m_vPrevPos = m_apChips[i]->m_vPos;
    for (int i = 0; i < m_nBalls; ++i) m_apBalls[i]->m_vPrevPos = m_apBalls[i]->m_vPos;
    NarrowLandFaces(7.0f);
}

// The order of the calls matters. PrepareTrees and ApplyGravity between them clear the last
// substep's contacts, so both come before the collisions; contacts must be resolved before their
// push-outs are applied, and the momenta are complete only when SolveAndIntegrate starts.
void CWorld::RunSubstep(int s, bool fluidForBallsOnly)
{
    m_nSubstep = s;
    const float n = m_fStep / static_cast<float>(m_nSubsteps);
    ShuffleOrder();
    PrepareTrees();
    m_bJointOrder = !m_bJointOrder;
    ApplyGravity();
    CollideBallsWithLand();
    CollideBallPairs();
    CollideChipsWithLand();
    CollideChipsWithBalls();
    ApplyFluids(fluidForBallsOnly);
    ResolveAllContacts();
    ApplyPushOuts();
    SolveAndIntegrate(n);
}

void CWorld::AdvanceFrameCounter()
{
    ++m_nFrame;
    // Compared as floats: 1 / (1/30) is 29.999998, so the counter wraps at 30.
    if (1.0f / m_fStep <= static_cast<float>(m_nFrame)) m_nFrame = 0;
}

// One swap for every ten chips: 25 chips get 2, fewer than 10 get none and take no draws. The two
// draws are separate statements because the order in which one expression would make them is not
// fixed.
void CWorld::ShuffleOrder()
{
    if (m_nChips == 0) return;
    for (int k = 0; k < m_nChips / 10; ++k) {
        const int a = platform::Rand();
        const int b = platform::Rand();
        std::swap(m_anOrder[a % m_nChips], m_anOrder[b % m_nChips]);
    }
}

namespace {

// The chips lie far apart, further than the processor's own fetching ahead reaches: the passes
// over them ask the cache for a chip's lines a few turns ahead.
constexpr int kFetchAhead = 4;

// The lines PrepareTrees reads of every chip.
void PrefetchLinks(const CChip& c)
{
    // Prefetches are hints and don't change results, but the chip pointer itself must be valid, so
    // callers check the index first.
    __builtin_prefetch(&c.m_bFixed);
    __builtin_prefetch(&c.m_pParent);
}

// The lines PrepareTrees reads and writes of a top chip without joints.
void PrefetchPrepared(const CChip& c)
{
    __builtin_prefetch(&c.m_vPos, 1);
    __builtin_prefetch(&c.m_mRot.m[3][0]);
    __builtin_prefetch(&c.m_vMomentum, 1);
    __builtin_prefetch(&c.m_fMass, 1);
    __builtin_prefetch(&c.m_mWorld, 1);
    __builtin_prefetch(&c.m_nContacts, 1);
    __builtin_prefetch(&c.m_vPushOut, 1);
    __builtin_prefetch(&c.m_vTreePushOut, 1);
    __builtin_prefetch(&c.m_fTreeRadius, 1);
    __builtin_prefetch(&c.m_nTreeChips, 1);
}

// The lines ApplyPushOuts reads of a chip and writes of its tree's top.
void PrefetchPushOut(const CChip& c)
{
    __builtin_prefetch(&c.m_vPos, 1);
    __builtin_prefetch(&c.m_nContacts);
    __builtin_prefetch(&c.m_vPushOut);
    __builtin_prefetch(&c.m_pTop);
}

} // namespace

// Gravity at the centre (CChip::ApplyImpulseAt, its arm made as there) and the substep's
// contact count and push-outs cleared: with or without land, a push-out never carries over.
void CWorld::PullAndClear(CChip& c)
{
    // Fixed bodies get no pull but are still cleared. The tree push-out is wiped here, so
    // TranslateTree must have used it before.
    if (!c.m_bFixed) lanes::ApplyImpulseArm(c, m_vGravity * (c.m_fMass * m_fDt), c.m_vPos - c.m_vPos);
    c.m_nContacts = 0;
    c.m_vPushOut = c.m_vTreePushOut = CVector3();
}

void CWorld::PrepareTrees()
{
    for (int i = 0; i < m_nChips; ++i) m_abPulled[i] = 0;
    int moving = 0;
    for (int i = 0; i < m_nChips; ++i) {
        // Two stages: the links are fetched 8 turns ahead so that, 4 turns ahead, IsTop and the
        // joint count can be read without a wait to decide whether the rest is worth fetching.
        if (i + 2 * kFetchAhead < m_nChips) PrefetchLinks(OrderedChip(i + 2 * kFetchAhead));
        if (i + kFetchAhead < m_nChips) {
            const CChip& ahead = OrderedChip(i + kFetchAhead);
            if (ahead.IsTop() && ahead.m_nJoints == 0) PrefetchPrepared(ahead);
        }
        const int k = m_anOrder[i];
        CChip& c = *m_apChips[k];
        // Listed before the test for tops, so children are included. ApplyFluids takes this list,
        // in the shuffled order and without fixed chips.
        if (!c.m_bFixed) m_apMoving[moving++] = &c;
        if (!c.IsTop()) continue;
        // The push-out the tree gathered in the last substep moves it as a whole now, before its
        // centre is computed for this one.
        c.TranslateTree(c.m_vTreePushOut);
        if (c.m_nJoints > 0) {
            StabiliseHeavyTree(c);
            c.ComputeTreeCentre();
            continue;
        }
        // A chip without joint records is a tree of its own, with nothing to stabilise: no
        // other tree's preparing reads or writes it, so it is pulled here, while its lines are
        // at hand, with the bits of pulling it after every tree is prepared.
        c.ComputeTreeCentre();
        PullAndClear(c);
        m_abPulled[k] = 1;
    }
    m_nMoving = moving;
    for (int i = 0; i < m_nBalls; ++i) {
        CChip& b = *m_apBalls[i];
        b.TranslateTree(b.m_vTreePushOut);
        StabiliseHeavyTree(b);
        b.ComputeTreeCentre();
    }
}

void CWorld::ApplyGravity()
{
    // Each chip on its own: the balls, and the chips PrepareTrees did not pull, in the order
    // they lie in.
    for (int i = 0; i < m_nBalls; ++i) PullAndClear(*m_apBalls[i]);
    // What remains are the children and the tops with joint records. The flags go by slot, not by
    // place in the order.
    for (int i = 0; i < m_nChips; ++i)
        if (!m_abPulled[i]) PullAndClear(*m_apChips[i]);
}

void CWorld::CollideBallsWithLand()
{
    if (m_pLand == nullptr) return;
    for (int i = 0; i < m_nBalls; ++i) {
        CChip& b = *m_apBalls[i];
        // The faces are narrowed around the centre PrepareTrees just computed, and before
        // CollideChip, for which m_pLandChip stands as the other body.
        m_pLand->NarrowFacesSubstep(b.m_vTreeCentre, b.m_fTreeRadius, kMaxChips + i);
        CollideChip(b, *m_pLandChip);
    }
}

void CWorld::CollideBallPairs()
{
    // Starting at i + 1 gives each pair once: 4 balls make 6 tests.
    for (int i = 0; i < m_nBalls; ++i)
        for (int j = i + 1; j < m_nBalls; ++j) CollideChip(*m_apBalls[i], *m_apBalls[j]);
}

void CWorld::CollideChipsWithLand()
{
    if (m_pLand == nullptr) return;
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = OrderedChip(i);
        if (!c.IsTop()) continue;
        // Only tops are visited, as one call takes the whole tree. The list number is the slot
        // from m_anOrder, not i.
        m_pLand->NarrowFacesSubstep(c.m_vTreeCentre, c.m_fTreeRadius, m_anOrder[i]);
        CollideTreeWithLand(c);
    }
}

void CWorld::CollideChipsWithBalls()
{
    for (int i = 0; i < m_nChips; ++i)
        for (int j = 0; j < m_nBalls; ++j) CollideChip(OrderedChip(i), *m_apBalls[j]);
}

void CWorld::ApplyFluids(bool fluidForBallsOnly)
{
    for (int i = 0; i < m_nBalls; ++i)
        if (!m_apBalls[i]->m_bFixed) ApplyFluidForces(*m_apBalls[i]);
    if (fluidForBallsOnly) return;
    ApplyFluidForces(m_apMoving, m_nMoving, m_bWideSolving != 0);
}

void CWorld::ResolveAllContacts()
{
    for (int i = 0; i < m_nBalls; ++i) ResolveContacts(*m_apBalls[i]);
    ResolveChipContacts();
}

void CWorld::ApplyPushOuts()
{
    for (int i = 0; i < m_nChips; ++i) {
        if (i + kFetchAhead < m_nChips) PrefetchPushOut(OrderedChip(i + kFetchAhead));
        CChip& c = OrderedChip(i);
        if (c.m_nContacts == 0) continue;
        // The tree keeps, axis by axis, the push of greatest size with its sign: (0, 0.2, 0) and
        // (0.1, -0.3, 0) give (0.1, -0.3, 0), not their sum, so many contacts on one obstacle
        // don't add up. The chip itself moves at once by half its own push; the tree follows in
        // the next substep.
        CVector3& tree = c.m_pTop->m_vTreePushOut;
        if (std::fabs(c.m_vPushOut.x) > std::fabs(tree.x)) tree.x = c.m_vPushOut.x;
        if (std::fabs(c.m_vPushOut.y) > std::fabs(tree.y)) tree.y = c.m_vPushOut.y;
        if (std::fabs(c.m_vPushOut.z) > std::fabs(tree.z)) tree.z = c.m_vPushOut.z;
        c.m_vPos += c.m_vPushOut * 0.5f;
    }
    for (int i = 0; i < m_nBalls; ++i) {
        CChip& b = *m_apBalls[i];
        if (b.m_nContacts != 0) b.m_vPos += b.m_vPushOut * 0.5f;
    }
}

void CWorld::SolveAndIntegrate(float n)
{
    // Below a few chips, laying them out costs more than the lanes give.
    constexpr int kWideFrom = 8;
    // Run leaves everything untouched when it returns false, so the rounds below can start from
    // the same state.
    if (m_bWideSolving && m_nChips >= kWideFrom && m_pWideSolver->Run(*this, n)) {
        ++m_nWideSubsteps;
        for (int i = 0; i < m_nBalls; ++i) m_apBalls[i]->Integrate();
        return;
    }
    for (int k = 0; k < g_nJointIterations; ++k) {
        // Joints are solved with the full substep length, while each integration takes its share.
        // With n = 1/300 and 4 rounds the chips move 4 times by 1/1200. The length is set again
        // each round because the integration before left it divided.
        m_fDt = n;
        for (int i = 0; i < m_nChips; ++i) {
            CChip& c = OrderedChip(i);
            if (c.IsTop() && c.m_nJoints > 0) SolveJoints(c); // (a chip without joints has no tree)
        }
        m_fDt = n / static_cast<float>(g_nJointIterations);
        const bool world = k == g_nJointIterations - 1 && !m_bInterimSubstep;
        for (int i = 0; i < m_nChips; ++i) {
            // The order is shuffled: fetch a later chip's moving state ahead of its turn.
            if (i + 4 < m_nChips) OrderedChip(i + 4).PrefetchMotion();
            OrderedChip(i).Integrate(world);
        }
    }
    // Balls have no joint rounds and are integrated once, so the full length must be back first.
    m_fDt = n;
    for (int i = 0; i < m_nBalls; ++i) m_apBalls[i]->Integrate();
}

} // namespace world
