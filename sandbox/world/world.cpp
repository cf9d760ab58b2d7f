#include "world/world.h"

#include <cmath>
#include <utility>

#include "platform/random.h"

namespace world {

namespace {
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }
} // namespace

CWorld::CWorld(float step, int substeps)
    : m_fStep(step), m_nSubsteps(substeps), m_fDt(step / static_cast<float>(substeps))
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

void CWorld::ResetSolvingOrder()
{
    for (int i = 0; i < kMaxChips; ++i) m_anOrder[i] = i;
    m_bJointOrder = 0;
}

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
    ball->UpdateMatrices();
    m_apBalls[m_nBalls++] = ball;
    return ball;
}

void StopAllChips(CWorld& world)
{
    for (int i = 0; i < world.m_nChips; ++i) {
        CChip& c = *world.m_apChips[i];
        c.m_vMomentum = c.m_vAngMomentum = CVector3();
        c.m_vStepImpulse = c.m_vStepAngImpulse = CVector3();
        c.m_vVel = c.m_vPrevVel = c.m_vAngVel = CVector3();
    }
}

// ---- the frame step ----

void CWorld::Step(bool fluidForBallsOnly)
{
    m_fDt = m_fStep / static_cast<float>(m_nSubsteps);
    if (Halted()) return;
    SavePositionsAndClearHits();
    CollideBulletsWithBalls();
    CollideBulletsWithChips();
    BulletsIntoLand();
    UpdatePools();
    RefreshBodies();
    UpdateLandLists();
    for (int s = 0; s < m_nSubsteps; ++s) {
        RunSubstep(s, fluidForBallsOnly);
        if (Halted()) break;
    }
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

void CWorld::CollideBulletsWithBalls() {}

void CWorld::CollideBulletsWithChips() {}

void CWorld::BulletsIntoLand() {}

void CWorld::UpdatePools() {}

void CWorld::RefreshBodies()
{
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        c.UpdateMatrices();
        c.m_fMaxImpact = 0.0f;
        c.m_vStepImpulse = c.m_vStepAngImpulse = CVector3();
        c.m_aContacts[0].m_vFriction = CVector3();
        if (c.m_nType == kTypeArm) {
            c.m_fEnergy += 5000.0f;
            if (c.m_fEnergy > c.m_fEnergyCap) c.m_fEnergy = c.m_fEnergyCap;
        }
    }
    for (int i = 0; i < m_nBalls; ++i) {
        CChip& b = *m_apBalls[i];
        b.UpdateMatrices();
        b.m_fMaxImpact = 0.0f;
        b.m_vStepImpulse = b.m_vStepAngImpulse = CVector3();
    }
}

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
    const float far = k / m_fStep;
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        if (c.IsTop()) m_pLand->CollectFaces(c.m_vTreeCentre, far + c.m_fTreeRadius);
    }
    for (int i = 0; i < m_nBalls; ++i)
        m_pLand->CollectFaces(m_apBalls[i]->m_vTreeCentre, far + m_apBalls[i]->m_fTreeRadius);
}

void CWorld::NarrowLandFaces(float k)
{
    m_pLand->ClearFrameList();
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = *m_apChips[i];
        if (c.IsTop()) m_pLand->NarrowFaces(c.m_vTreeCentre, c.m_fTreeRadius + k);
    }
    for (int i = 0; i < m_nBalls; ++i)
        m_pLand->NarrowFaces(m_apBalls[i]->m_vTreeCentre, m_apBalls[i]->m_fTreeRadius + k);
}

void CWorld::UpdateLandLists()
{
    if (m_pLand == nullptr) return;
    if (m_nFrame < 1) CollectLandFaces(7.0f);
    for (int i = 0; i < m_nChips; ++i) m_apChips[i]->m_vPrevPos = m_apChips[i]->m_vPos;
    for (int i = 0; i < m_nBalls; ++i) m_apBalls[i]->m_vPrevPos = m_apBalls[i]->m_vPos;
    NarrowLandFaces(7.0f);
}

void CWorld::RunSubstep(int s, bool fluidForBallsOnly)
{
    m_nSubstep = s;
    const float n = m_fStep / static_cast<float>(m_nSubsteps);
    ShuffleOrder();
    PrepareTrees();
    m_bJointOrder = !m_bJointOrder;
    ApplyGravity();
    ClearPushOuts();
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

void CWorld::ShuffleOrder()
{
    if (m_nChips == 0) return;
    for (int k = 0; k < m_nChips / 10; ++k) {
        const int a = platform::Rand();
        const int b = platform::Rand();
        std::swap(m_anOrder[a % m_nChips], m_anOrder[b % m_nChips]);
    }
}

void CWorld::PrepareTrees()
{
    auto prepare = [this](CChip& top) {
        top.TranslateTree(top.m_vTreePushOut);
        StabiliseHeavyTree(top);
        top.ComputeTreeCentre();
    };
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = OrderedChip(i);
        if (c.IsTop()) prepare(c);
    }
    for (int i = 0; i < m_nBalls; ++i) prepare(*m_apBalls[i]);
}

void CWorld::ApplyGravity()
{
    auto pull = [this](CChip& c) {
        if (!c.m_bFixed) c.ApplyImpulseAt(m_vGravity * (c.m_fMass * m_fDt), c.m_vPos);
        c.m_nContacts = 0;
    };
    for (int i = 0; i < m_nBalls; ++i) pull(*m_apBalls[i]);
    for (int i = 0; i < m_nChips; ++i) pull(OrderedChip(i));
}

void CWorld::ClearPushOuts()
{
    // Cleared every substep, with or without land, so that a push-out never carries over.
    auto clear = [](CChip& c) { c.m_vPushOut = c.m_vTreePushOut = CVector3(); };
    for (int i = 0; i < m_nBalls; ++i) clear(*m_apBalls[i]);
    for (int i = 0; i < m_nChips; ++i) clear(OrderedChip(i));
}

void CWorld::CollideBallsWithLand() {}

void CWorld::CollideBallPairs()
{
    for (int i = 0; i < m_nBalls; ++i)
        for (int j = i + 1; j < m_nBalls; ++j) CollideChip(*m_apBalls[i], *m_apBalls[j]);
}

void CWorld::CollideChipsWithLand() {}

void CWorld::CollideChipsWithBalls()
{
    for (int i = 0; i < m_nChips; ++i)
        for (int j = 0; j < m_nBalls; ++j) CollideChip(OrderedChip(i), *m_apBalls[j]);
}

void CWorld::ApplyFluids(bool fluidForBallsOnly) { (void)fluidForBallsOnly; }

void CWorld::ResolveAllContacts()
{
    for (int i = 0; i < m_nBalls; ++i) ResolveContacts(*m_apBalls[i]);
    for (int i = 0; i < m_nChips; ++i) ResolveContacts(OrderedChip(i));
}

void CWorld::ApplyPushOuts()
{
    for (int i = 0; i < m_nChips; ++i) {
        CChip& c = OrderedChip(i);
        if (c.m_nContacts == 0) continue;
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
    for (int k = 0; k < g_nJointIterations; ++k) {
        m_fDt = n;
        for (int i = 0; i < m_nChips; ++i) {
            CChip& c = OrderedChip(i);
            if (c.IsTop()) SolveJoints(c);
        }
        m_fDt = n / static_cast<float>(g_nJointIterations);
        for (int i = 0; i < m_nChips; ++i) OrderedChip(i).Integrate();
    }
    m_fDt = n;
    for (int i = 0; i < m_nBalls; ++i) m_apBalls[i]->Integrate();
}

} // namespace world
