#include "world/wide_solver.h"

#include <cstddef>
#include <cstring>

#include "platform/random.h"
#include "world/chip.h"
#include "world/joint.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

using namespace wide;

namespace {

CWideSolver::ESet ProcessorSet()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return CWideSolver::kAvx512;
    if (__builtin_cpu_supports("avx2")) return CWideSolver::kAvx2;
#endif
    return CWideSolver::kAnySet;
}

CWideSolver::ESet g_set = CWideSolver::Widest();

// The shared sequence's steps for every draw of a round.
constexpr platform::LcgJumps<kMaxChips> kDrawJumps{};
const Kernels* const kKernels[] = {&kPlainKernels, &kAvx2Kernels, &kAvx512Kernels};

// The kernels of the narrowest set up to the chosen one whose vectors hold n lanes (a narrow wave
// in wide vectors pays for the lanes it leaves unused).
const Kernels& For(int n)
{
    constexpr int kWidths[] = {4, 8, 16};
    int set = 0;
    while (set < g_set && kWidths[set] < n) ++set;
    return *kKernels[set];
}

CVector3 Vec(const State& s, int f, int slot) { return {s.At(f, slot), s.At(f + 1, slot), s.At(f + 2, slot)}; }
CMatrix3 Rot(const State& s, int slot)
{
    CMatrix3 m;
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = s.At(kRot + 4 * (i / 3) + i % 3, slot);
    return m;
}

// The n items in the order of their keys, ties in the order they came: by insertion, without a
// buffer (the items come mostly in order already).
void SortByKeys(int32_t* item, uint32_t* key, int n)
{
    for (int k = 1; k < n; ++k) {
        const int32_t it = item[k];
        const uint32_t at = key[k];
        int i = k;
        for (; i > 0 && key[i - 1] > at; --i) {
            item[i] = item[i - 1];
            key[i] = key[i - 1];
        }
        item[i] = it;
        key[i] = at;
    }
}

// Whether the waves take the joint: axles and hinges between chips that are not cowls; fixed
// followers of cowls.
bool Taken(const CChip& parent, const CJoint& j, const CChip& child)
{
    return j.m_nKind == kJointFixed ? child.IsCowl()
                                    : (j.m_nKind == kJointAxle || j.m_nKind == kJointHinge) && !parent.IsCowl() && !child.IsCowl();
}

bool HasChild(const CChip& c)
{
    for (int i = 0; i < c.m_nJoints; ++i)
        if (c.m_aJoints[i].m_pChild != nullptr) return true;
    return false;
}

} // namespace

const Kernels* wide::g_pChosen = kKernels[g_set];

CWideSolver::ESet CWideSolver::Widest()
{
    static const ESet widest = ProcessorSet();
    return widest;
}

void CWideSolver::UseSet(ESet set)
{
    g_set = set < Widest() ? set : Widest();
    wide::g_pChosen = kKernels[g_set];
}

// The plans start as zeros: no lane ever reads what the heap held before.
CWideSolver::CWideSolver() : m_pState(new State()), m_pPlans(new Joints[2]()), m_pJoints(&m_pPlans[0]) {}

CWideSolver::~CWideSolver() = default;

bool CWideSolver::BuildJoints(CWorld& w)
{
    Joints& J = *m_pJoints;
    J.nSeq = 0;
    J.madeThisFrame = true;
    J.detaches = w.m_nDetaches;
    J.useWaves = false;
    J.trees = false;
    bool waveable = true;
    for (int i = 0; i < w.m_nChips; ++i) {
        CChip& c = *w.m_apChips[i];
        if (c.m_nSlot != i) return false;
        J.treeBegin[i] = J.nSeq;
        if (c.IsTop()) c.ForEachTreeJoint(w.m_bJointOrder != 0, [&](CChip& chip, CJoint& j, CChip& child) {
            // A chip listed as the child of two joints would overfill the list: such a world goes
            // one joint at a time.
            if (!Taken(chip, j, child) || J.nSeq == kMaxChips) waveable = false;
            if (J.nSeq == kMaxChips) return;
            J.seq[J.nSeq++] = Item{&chip, &child, &j, j.m_nKind, i, -1, -1, child.m_fStress, j.m_fBreakLimit, JointTires(j)};
        });
        J.treeEnd[i] = J.nSeq;
    }
    if (!waveable) return false;
    J.trees = true;
    J.nChips = w.m_nChips;
    J.attached = 0;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        J.chips[i] = w.m_apChips[i];
        J.wasTop[i] = c.IsTop();
        for (int k = 0; k < c.m_nJoints; ++k) J.attached += c.m_aJoints[k].m_pChild != nullptr ? 1 : 0;
    }

    // Waves: one past the latest wave that touched either chip.
    for (int i = 0; i < w.m_nChips; ++i) J.lastWave[i] = -1;
    int waves = 0;
    for (int i = 0; i < J.nSeq; ++i) {
        Item& it = J.seq[i];
        if (it.kind == kJointFixed) continue;
        int& a = J.lastWave[it.parent->m_nSlot];
        int& b = J.lastWave[it.child->m_nSlot];
        it.wave = (a > b ? a : b) + 1;
        a = b = it.wave;
        if (it.wave + 1 > waves) waves = it.wave + 1;
    }

    // The wave order: by wave, hinges before axles, each in the solving order.
    int counts[2 * kMaxChips + 1] = {};
    for (int i = 0; i < J.nSeq; ++i) {
        const Item& it = J.seq[i];
        if (it.wave >= 0) ++counts[2 * it.wave + (it.kind == kJointAxle ? kWaveAxle : kWaveHinge) + 1];
    }
    J.nBatches = 0;
    for (int b = 0; b < 2 * waves; ++b) {
        const int begin = counts[b], size = counts[b + 1];
        counts[b + 1] = begin + size;
        if (size > 0) J.batches[J.nBatches++] = Batch{begin, begin + size, b % 2};
    }
    for (int i = 0; i < J.nSeq; ++i) {
        Item& it = J.seq[i];
        if (it.wave < 0) continue;
        it.place = counts[2 * it.wave + (it.kind == kJointAxle ? kWaveAxle : kWaveHinge)]++;
        J.waveOrder[it.place] = i;
    }
    // A wave of one joint costs more than the joint alone: trees whose joints come mostly one
    // to a wave (a long chain on shared chips) go one joint at a time.
    const int joints = J.Places();
    J.useWaves = joints == 0 || joints * 4 >= 5 * J.nBatches;
    return J.useWaves;
}

void CWideSolver::AssignSlots(CWorld& w)
{
    Joints& J = *m_pJoints;
    for (int i = 0; i < w.m_nChips; ++i) J.slotOf[i] = -1;
    int next = 0;
    auto take = [&](const CChip& c) {
        if (J.slotOf[c.m_nSlot] < 0) J.slotOf[c.m_nSlot] = next++;
    };
    // A run of new slots starts a group while spare slots last; the slots it skips are given to
    // the chips of no wide wave, last.
    int spare = kSlots - kLanes - w.m_nChips;
    int32_t holes[kSlots];
    int nHoles = 0;
    auto align = [&] {
        const int gap = (kLanes - next % kLanes) % kLanes;
        if (gap > spare) return;
        for (int k = 0; k < gap; ++k) holes[nHoles++] = next++;
        spare -= gap;
    };
    // The wide waves in order. A wave's joints are put in the order of their children's slots
    // (a chain's link continues in the lane of the link before it, whose parent it has as
    // child), those with a child not yet placed after them; the new children, then the new
    // parents take runs of slots in that order, so that the next wave's links read runs again.
    // The joints of a wave share no chip: their order within it changes no result.
    for (int b = 0; b < J.nBatches; ++b) {
        const Batch& batch = J.batches[b];
        if (batch.end - batch.begin < kLanes) continue;
        uint32_t key[kMaxChips];
        for (int k = batch.begin; k < batch.end; ++k)
            key[k] = static_cast<uint32_t>(J.slotOf[J.seq[J.waveOrder[k]].child->m_nSlot]);
        SortByKeys(J.waveOrder + batch.begin, key + batch.begin, batch.end - batch.begin);
        for (int k = batch.begin; k < batch.end; ++k) J.seq[J.waveOrder[k]].place = k;
        align();
        for (int k = batch.begin; k < batch.end; ++k) take(*J.seq[J.waveOrder[k]].child);
        align();
        for (int k = batch.begin; k < batch.end; ++k) take(*J.seq[J.waveOrder[k]].parent);
    }
    // The children of the hinges solved a joint at a time that no wide wave placed (a chain's
    // links past the wide waves) take one run, in the wave order, as long as the chips left
    // over still fill the skipped slots: their terms are then made from runs from the run's
    // first group on (aligning the run, or running past those chips, would leave slots empty).
    J.oneRunStart = (next + kLanes - 1) / kLanes * kLanes;
    int runLeft = w.m_nChips - next; // the chips not placed, less the skipped slots
    for (int b = 0; b < J.nBatches && runLeft > 0; ++b) {
        const Batch& batch = J.batches[b];
        if (batch.kind != kWaveHinge || batch.end - batch.begin > kJointsOneByOne) continue;
        for (int k = batch.begin; k < batch.end && runLeft > 0; ++k) {
            const CChip& child = *J.seq[J.waveOrder[k]].child;
            if (J.slotOf[child.m_nSlot] >= 0) continue;
            take(child);
            --runLeft;
        }
    }
    int hole = 0;
    auto fill = [&](const CChip& c) {
        if (J.slotOf[c.m_nSlot] >= 0) return;
        if (hole < nHoles) J.slotOf[c.m_nSlot] = holes[hole++];
        else J.slotOf[c.m_nSlot] = next++;
    };
    const int joints = J.Places();
    for (int k = 0; k < joints; ++k) fill(*J.seq[J.waveOrder[k]].child);
    for (int k = 0; k < joints; ++k) fill(*J.seq[J.waveOrder[k]].parent);
    for (int i = 0; i < w.m_nChips; ++i) fill(*w.m_apChips[i]);
    for (; hole < nHoles; ++hole) J.chip[holes[hole]] = nullptr;
    J.count = (next + kLanes - 1) / kLanes * kLanes;
    for (int p = next; p < J.count; ++p) J.chip[p] = nullptr;
    for (int i = 0; i < w.m_nChips; ++i) J.chip[J.slotOf[i]] = w.m_apChips[i];
}

void CWideSolver::UseSlots()
{
    State& s = *m_pState;
    const Joints& J = *m_pJoints;
    s.count = J.count;
    std::memcpy(s.chip, J.chip, J.count * sizeof s.chip[0]);
    for (int p = 0; p < s.count; ++p) {
        if (s.chip[p] != nullptr) continue;
        s.mode[p] = kSkip;
        for (int f = 0; f < kFields; ++f) s.At(f, p) = 0.0f;
    }
}

bool CWideSolver::Plan(CWorld& w)
{
    if (w.m_nSubstep == 0 || w.m_nSubstep != m_nLastSubstep + 1)
        for (int k = 0; k < 2; ++k) m_pPlans[k].madeThisFrame = false;
    m_nLastSubstep = w.m_nSubstep;
    m_pJoints = &m_pPlans[w.m_bJointOrder != 0 ? 1 : 0];
    Joints& J = *m_pJoints;
    if (J.madeThisFrame && J.detaches == w.m_nDetaches) {
        if (!J.useWaves) return false;
        for (int i = 0; i < J.nSeq; ++i) J.Stress(J.seq[i]) = J.seq[i].child->m_fStress;
    } else if (J.detaches == w.m_nDetaches && SameTrees(w)) {
        J.madeThisFrame = true;
        if (!J.useWaves) return false;
        BuildWaves();
    } else {
        if (!BuildJoints(w)) return false;
        AssignSlots(w);
        BuildWaves();
    }
    UseSlots();
    ListSolvingOrder(w);
    return true;
}

void CWideSolver::ListSolvingOrder(CWorld& w)
{
    Joints& J = *m_pJoints;
    int draws = 0, followers = 0;
    for (int i = 0; i < w.m_nChips; ++i) {
        const int top = w.m_anOrder[i];
        for (int k = J.treeBegin[top], end = J.treeEnd[top]; k < end; ++k) {
            const int32_t place = J.seqPlace[k];
            if (place >= 0) {
                J.drawA[place] = kDrawJumps.a[draws];
                J.drawC[place] = kDrawJumps.c[draws++];
            } else {
                J.followers[followers++] = k;
            }
        }
    }
    J.nDraws = draws;
    J.nFollowers = followers;
}

void CWideSolver::Replan(CWorld& w)
{
    // The slots stay (the state is laid out for them): only the items and waves are made again,
    // for this frame (the next one lays the slots out anew).
    BuildJoints(w);
    m_pJoints->trees = false;
    BuildWaves();
    ListSolvingOrder(w);
}

bool CWideSolver::SameTrees(const CWorld& w)
{
    Joints& J = *m_pJoints;
    if (!J.trees || J.nChips != w.m_nChips ||
        std::memcmp(J.chips, w.m_apChips, static_cast<size_t>(w.m_nChips) * sizeof J.chips[0]) != 0)
        return false;
    int attached = 0;
    for (int i = 0; i < w.m_nChips; ++i) {
        const CChip& c = *w.m_apChips[i];
        if (c.m_nSlot != i || c.IsTop() != J.wasTop[i]) return false;
        for (int k = 0; k < c.m_nJoints; ++k) attached += c.m_aJoints[k].m_pChild != nullptr ? 1 : 0;
    }
    if (attached != J.attached) return false;
    // Each listed joint holds the same child, is of the same kind and still taken; with as many
    // joints holding a child, those are all the trees' joints, in the same order.
    for (int i = 0; i < J.nSeq; ++i) {
        Item& it = J.seq[i];
        const CJoint& j = *it.joint;
        if (j.m_pChild != it.child || j.m_nKind != it.kind || !Taken(*it.parent, j, *it.child)) return false;
        it.stress = it.child->m_fStress;
        it.limit = j.m_fBreakLimit;
        it.tires = JointTires(j);
    }
    return true;
}

void CWideSolver::BuildWaves()
{
    Joints& J = *m_pJoints;
    const int joints = J.Places();
    J.nOneByOne = 0;
    for (int b = 0; b < J.nBatches; ++b) {
        const Batch& batch = J.batches[b];
        if (batch.kind != kWaveHinge || batch.end - batch.begin > kJointsOneByOne) continue;
        for (int k = batch.begin; k < batch.end; ++k) J.oneByOne[J.nOneByOne++] = k;
    }
    // Those whose children lie in the groups of their run (from Joints::oneRunStart) first, by
    // their children's slots, so that those groups read the children as runs; the rest after
    // them (their keys wrap round). The order only places each hinge's terms.
    uint32_t key[kMaxChips];
    for (int i = 0; i < J.nOneByOne; ++i)
        key[i] = static_cast<uint32_t>(J.slotOf[J.seq[J.waveOrder[J.oneByOne[i]]].child->m_nSlot]) -
                 static_cast<uint32_t>(J.oneRunStart);
    SortByKeys(J.oneByOne, key, J.nOneByOne);
    for (int i = 0; i < J.nOneByOne; ++i) J.oneIndex[J.oneByOne[i]] = i;
    for (int i = 0; i < J.nSeq; ++i) J.seqPlace[i] = J.seq[i].wave >= 0 ? J.seq[i].place : -1;
    for (int k = 0; k < joints; ++k) {
        const Item& it = J.seq[J.waveOrder[k]];
        J.stress[k] = it.stress;
        J.limit[k] = it.limit;
        J.tires[k] = it.tires ? 1 : 0;
        CJoint& j = *it.joint;
        J.parent[k] = J.slotOf[it.parent->m_nSlot];
        J.child[k] = J.slotOf[it.child->m_nSlot];
        if (it.kind == kJointHinge) {
            KeepHingeReference(j);
            HingeGains(j, J.spring[k], J.damper[k]);
        } else {
            J.spring[k] = J.damper[k] = 0.0f;
        }
        J.brake[k] = j.m_fBrake;
        const CVector3 &pp = j.m_vParentPoint, &cp = j.m_vChildPoint, &axis = j.m_vAxis;
        const CVector3 axisPoints[4] = {pp - axis, pp + axis, cp - axis, cp + axis};
        const CVector3* v[9] = {&pp, &cp, &axis, &j.m_vHingeRef, &j.m_vHingeTarget,
                                axisPoints, axisPoints + 1, axisPoints + 2, axisPoints + 3};
        float(*rows[9])[kPlaces] = {J.pp, J.cp, J.axis, J.ref, J.target, J.ppMinus, J.ppPlus, J.cpMinus, J.cpPlus};
        for (int r = 0; r < 9; ++r) {
            rows[r][0][k] = v[r]->x;
            rows[r][1][k] = v[r]->y;
            rows[r][2][k] = v[r]->z;
        }
    }
    for (int k = joints - 1; k >= 0; --k)
        J.runFrom[k] = k + 1 < joints && J.parent[k + 1] == J.parent[k] + 1 && J.child[k + 1] == J.child[k] + 1 ? J.runFrom[k + 1] + 1 : 1;
}

namespace {

// What each slot's integration does with its chip.
void SetModes(State& s)
{
    for (int p = 0; p < s.count; ++p)
        if (const CChip* c = s.chip[p]) s.mode[p] = c->IsCowl() ? kSkip : c->m_bFixed ? kStopped : kMoving;
}

} // namespace

void CWideSolver::Load()
{
    SetModes(*m_pState);
    Chosen().load(*m_pState);
}

// What the rounds changed goes back: the joints change the momenta, an integration moves only
// moving slots (and stops fixed ones), and the last makes the world matrix.
void CWideSolver::Store(bool world)
{
    if (m_nIntegrated > 0) Chosen().transposeTurns(*m_pState);
    Chosen().store(*m_pState, m_nIntegrated > 0, m_nIntegrated == g_nJointIterations, world);
}

void CWideSolver::KeepStress()
{
    const Joints& J = *m_pJoints;
    for (int i = 0; i < J.nSeq; ++i) J.seq[i].child->m_fStress = J.Stress(J.seq[i]);
}

namespace {

// The momenta and stresses a round starts from, for a round that is undone.
void SaveRound(State& s, Joints& J)
{
    for (int g = 0; g < s.count / kLanes; ++g) std::memcpy(s.saved[g], s.data[g][kMom], sizeof s.saved[g]);
    for (int i = 0; i < J.nSeq; ++i) J.savedStress[i] = J.Stress(J.seq[i]);
}
void RestoreRound(State& s, Joints& J)
{
    for (int g = 0; g < s.count / kLanes; ++g) std::memcpy(s.data[g][kMom], s.saved[g], sizeof s.saved[g]);
    for (int i = 0; i < J.nSeq; ++i) J.Stress(J.seq[i]) = J.savedStress[i];
}

// One draw per axle and hinge in the solving order, for the order of its axis points: each made
// in its place from the state before the draws (its number is odd where the state it is made
// from has bit 16 set), the shared sequence left after the last.
void DrawAxisPoints(Joints& J, unsigned int randState)
{
    const int joints = J.Places();
    int32_t* flip = J.flip;
    const uint32_t *a = J.drawA, *c = J.drawC;
    for (int k = 0; k < joints; ++k) flip[k] = static_cast<int32_t>(((randState * a[k] + c[k]) >> 16) & 1u);
    if (J.nDraws > 0) platform::Srand(randState * kDrawJumps.a[J.nDraws - 1] + kDrawJumps.c[J.nDraws - 1]);
}

// The waves in order. Each wave's hinges are prepared by the kernels that solve them: sets
// differ in the groups they take as runs. Waves solved a joint at a time take the chosen set; their
// hinges' terms are made beforehand, side by side.
//
// Waves that follow each other in the wave order and take the same set are prepared in one call
// while each starts a whole number of groups after the first: its groups are then those the set
// solves, and the groups of many waves are made side by side rather than a wave's few at a time.
void SolveWaves(State& s, Joints& J, float dt)
{
    auto prepared = [&J](int b) {
        const Batch& batch = J.batches[b];
        return batch.kind == kWaveHinge && batch.end - batch.begin > kJointsOneByOne;
    };
    for (int b = 0; b < J.nBatches;) {
        if (!prepared(b)) {
            ++b;
            continue;
        }
        const int begin = J.batches[b].begin;
        const Kernels& k = For(J.batches[b].end - begin);
        int end = J.batches[b++].end;
        while (b < J.nBatches && prepared(b) && J.batches[b].begin == end && (end - begin) % kLanes == 0 &&
               &For(J.batches[b].end - J.batches[b].begin) == &k)
            end = J.batches[b++].end;
        k.prepareHinges(s, J, begin, end, dt);
    }
    if (J.nOneByOne > 0) Chosen().prepareOneByOne(s, J, dt);
    for (int b = 0; b < J.nBatches; ++b) {
        const Batch& batch = J.batches[b];
        const int n = batch.end - batch.begin;
        const Kernels& k = n <= kJointsOneByOne ? Chosen() : For(n);
        if (batch.kind == kWaveHinge) k.hinges(s, J, batch.begin, batch.end, dt);
        else k.axles(s, J, batch.begin, batch.end, dt);
    }
}

// Whether the joint of place k breaks this round (fixed followers never do).
bool BreaksNow(const Joints& J, int k)
{
    return JointBreaks(J.roundStress[k], J.stress[k], J.limit[k], J.tires[k] != 0);
}

// The round's stress smoothed into each joint's (CWorld::SolveJoints), the fixed followers' with
// none; whether a joint breaks.
bool SmoothStress(Joints& J, bool breaking)
{
    const int joints = J.Places();
    float* stress = J.stress;
    const float* round = J.roundStress;
    for (int k = 0; k < joints; ++k) stress[k] = SmoothedStress(round[k], stress[k]);
    for (int i = 0; i < J.nFollowers; ++i) {
        Item& it = J.seq[J.followers[i]];
        it.stress = SmoothedStress(0.0f, it.stress);
    }
    if (!breaking) return false;
    bool anyBreak = false;
    for (int k = 0; k < joints; ++k) anyBreak |= BreaksNow(J, k);
    return anyBreak;
}

// The children of the joints that break, in the solving order; -1 when one is cut off that the
// round reaches again later as a top (the round must then go one joint at a time).
int FindBreaks(const CWorld& w, Joints& J, CChip** breaks)
{
    for (int i = 0; i < w.m_nChips; ++i) J.orderPos[w.m_anOrder[i]] = i;
    int n = 0;
    bool again = false;
    for (int i = 0; i < w.m_nChips; ++i) {
        const int top = w.m_anOrder[i];
        for (int k = J.treeBegin[top]; k < J.treeEnd[top]; ++k) {
            const Item& it = J.seq[k];
            if (it.wave < 0 || !BreaksNow(J, it.place)) continue;
            breaks[n++] = it.child;
            if (J.orderPos[it.child->m_nSlot] > J.orderPos[it.topIndex] && HasChild(*it.child)) again = true;
        }
    }
    return again ? -1 : n;
}

// Fixed followers read their parent's position, velocity and turn, which the round does not
// change, and move cowls, which no other joint reads.
void RunFollowers(CWorld& w, const State& s, const Joints& J, bool integrated)
{
    for (int i = 0; i < J.nFollowers; ++i) {
        const Item& it = J.seq[J.followers[i]];
        CChip& parent = *it.parent;
        const int p = J.slotOf[parent.m_nSlot];
        if (integrated && s.mode[p] != kSkip) {
            parent.m_vVel = Vec(s, kVel, p);
            if (s.mode[p] == kMoving) {
                parent.m_vPos = Vec(s, kPos, p);
                parent.m_mRot = CMatrix4::FromMatrix3(Rot(s, p));
            }
        }
        w.SolveFixedJoint(parent, *it.joint);
    }
}

} // namespace

bool CWideSolver::SolveRound(CWorld& w, float dt)
{
    State& s = *m_pState;
    Joints& J = *m_pJoints;
    if (J.nSeq == 0) return true;
    const bool breaking = w.m_bBreaking != 0;
    const unsigned int randState = platform::RandState();
    if (breaking) SaveRound(s, J);
    DrawAxisPoints(J, randState);
    SolveWaves(s, J, dt);
    CChip* breaks[kMaxChips];
    const int nBreaks = SmoothStress(J, breaking) ? FindBreaks(w, J, breaks) : 0;
    if (nBreaks < 0) {
        RestoreRound(s, J);
        platform::Srand(randState);
        return false;
    }
    for (int k = 0; k < nBreaks; ++k) {
        CChip& child = *breaks[k];
        w.DetachChip(child);
        child.m_nState = kChipBroken;
        const int p = J.slotOf[child.m_nSlot];
        for (int f = kMom; f < kMom + 6; ++f) s.At(f, p) *= kBrokenMomentum;
    }
    RunFollowers(w, s, J, m_nIntegrated > 0);
    if (nBreaks > 0) {
        KeepStress();
        Replan(w);
    }
    return true;
}

bool CWideSolver::Run(CWorld& w, float n)
{
    if (!Plan(w)) return false;
    if (m_pJoints->nSeq == 0) {
        // No joint: the rounds are the integrations alone, made on the chips group by group.
        SetModes(*m_pState);
        Chosen().integrateFree(*m_pState, n / static_cast<float>(g_nJointIterations), !w.m_bInterimSubstep);
        w.m_fDt = n;
        return true;
    }
    Load();
    m_nIntegrated = 0;
    for (int k = 0; k < g_nJointIterations; ++k) {
        w.m_fDt = n;
        if (!SolveRound(w, n)) {
            // One joint at a time, on the chips themselves.
            KeepStress();
            Store(false);
            for (int i = 0; i < w.m_nChips; ++i) {
                CChip& c = w.OrderedChip(i);
                if (c.IsTop()) w.SolveJoints(c);
            }
            Replan(w);
            Load();
        }
        w.m_fDt = n / static_cast<float>(g_nJointIterations);
        const bool last = k == g_nJointIterations - 1;
        Chosen().integrate(*m_pState, w.m_fDt, last, last && !w.m_bInterimSubstep);
        ++m_nIntegrated;
    }
    KeepStress();
    Store(!w.m_bInterimSubstep);
    w.m_fDt = n;
    return true;
}

} // namespace world
