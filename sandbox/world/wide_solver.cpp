#include "world/wide_solver.h"

#include <cstring>

#include "platform/random.h"
#include "world/chip.h"
#include "world/joint.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

using namespace wide;

namespace {

// The kernels of each instruction set, narrowest first; every set gives the same bits.
struct Kernels {
    void (*hinges)(State&, Joints&, int, int, float);
    void (*axles)(State&, Joints&, int, int, float);
    void (*integrate)(State&, float, bool);
};
const Kernels kKernels[] = {{base::SolveHinges, base::SolveAxles, base::IntegrateSlots},
                            {avx2::SolveHinges, avx2::SolveAxles, avx2::IntegrateSlots},
                            {avx512::SolveHinges, avx512::SolveAxles, avx512::IntegrateSlots}};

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

const Kernels& Chosen() { return kKernels[g_set]; }

void Put(State& s, int f, int slot, const CVector3& v)
{
    s.At(f, slot) = v.x;
    s.At(f + 1, slot) = v.y;
    s.At(f + 2, slot) = v.z;
}
void Put(State& s, int f, int slot, const CMatrix3& m)
{
    for (int i = 0; i < 9; ++i) s.At(f + i, slot) = m.m[i / 3][i % 3];
}
void PutRot(State& s, int slot, const CMatrix4& m)
{
    for (int i = 0; i < 9; ++i) s.At(kRot + i, slot) = m.m[i / 3][i % 3];
}
CVector3 Vec(const State& s, int f, int slot) { return {s.At(f, slot), s.At(f + 1, slot), s.At(f + 2, slot)}; }
CMatrix3 Mat(const State& s, int f, int slot)
{
    CMatrix3 m;
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = s.At(f + i, slot);
    return m;
}

bool HasChild(const CChip& c)
{
    for (int i = 0; i < c.m_nJoints; ++i)
        if (c.m_aJoints[i].m_pChild != nullptr) return true;
    return false;
}

} // namespace

CWideSolver::ESet CWideSolver::Widest()
{
    static const ESet widest = ProcessorSet();
    return widest;
}

void CWideSolver::UseSet(ESet set) { g_set = set < Widest() ? set : Widest(); }

CWideSolver::CWideSolver() : m_pState(new State()), m_pJoints(new Joints()) {}

CWideSolver::~CWideSolver() = default;

bool CWideSolver::BuildJoints(CWorld& w)
{
    Joints& J = *m_pJoints;
    J.nSeq = 0;
    const bool forward = w.m_bJointOrder != 0;
    bool takes = true;
    // CWorld::SolveJoints' order: every child's subtree before its joint.
    auto visit = [&](auto& self, CChip& chip, int top) -> void {
        const int n = chip.m_nJoints;
        for (int k = 0; k < n; ++k) {
            CJoint& j = chip.m_aJoints[forward ? k : n - 1 - k];
            CChip* child = j.m_pChild;
            if (child == nullptr) continue;
            // Axles and hinges between chips that are not cowls; fixed followers of cowls.
            if (j.m_nKind == kJointFixed ? !child->IsCowl()
                                         : (j.m_nKind != kJointAxle && j.m_nKind != kJointHinge) ||
                                               chip.IsCowl() || child->IsCowl())
                takes = false;
            self(self, *child, top);
            // A chip listed as the child of two joints would overfill the list: such a world
            // goes one joint at a time.
            if (J.nSeq == kMaxChips) {
                takes = false;
                return;
            }
            const bool tires = j.m_nKind == kJointHinge && child->m_nMesh != kMeshAxle;
            J.seq[J.nSeq++] = Item{&chip, child, &j, j.m_nKind, top, -1, -1, child->m_fStress, j.m_fBreakLimit, tires};
        }
    };
    for (int i = 0; i < w.m_nChips; ++i) {
        if (w.m_apChips[i]->m_nSlot != i) return false;
        J.orderPos[w.m_anOrder[i]] = i;
        CChip& c = w.OrderedChip(i);
        if (c.IsTop()) visit(visit, c, i);
    }
    if (!takes) return false;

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
        it.at = counts[2 * it.wave + (it.kind == kJointAxle ? kWaveAxle : kWaveHinge)]++;
        J.waveOrder[it.at] = i;
    }
    return true;
}

void CWideSolver::AssignSlots(CWorld& w)
{
    State& s = *m_pState;
    const Joints& J = *m_pJoints;
    const int joints = J.nBatches > 0 ? J.batches[J.nBatches - 1].end : 0;
    for (int i = 0; i < w.m_nChips; ++i) s.slotOf[i] = -1;
    int next = 0;
    auto take = [&](const CChip& c) {
        if (s.slotOf[c.m_nSlot] < 0) s.slotOf[c.m_nSlot] = next++;
    };
    // Children in the wave order, then parents: a chain's joints of one wave then read runs of
    // slots for both chips.
    for (int k = 0; k < joints; ++k) take(*J.seq[J.waveOrder[k]].child);
    for (int k = 0; k < joints; ++k) take(*J.seq[J.waveOrder[k]].parent);
    for (int i = 0; i < w.m_nChips; ++i) take(*w.m_apChips[i]);
    s.count = (next + kLanes - 1) / kLanes * kLanes;
    for (int i = 0; i < w.m_nChips; ++i) s.chip[s.slotOf[i]] = w.m_apChips[i];
    for (int p = next; p < s.count; ++p) {
        s.chip[p] = nullptr;
        s.mode[p] = kSkip;
        for (int f = 0; f < kFields; ++f) s.At(f, p) = 0.0f;
    }
}

void CWideSolver::BuildWaves()
{
    const State& s = *m_pState;
    Joints& J = *m_pJoints;
    const int joints = J.nBatches > 0 ? J.batches[J.nBatches - 1].end : 0;
    for (int k = 0; k < joints; ++k) {
        const Item& it = J.seq[J.waveOrder[k]];
        CJoint& j = *it.joint;
        J.parent[k] = s.slotOf[it.parent->m_nSlot];
        J.child[k] = s.slotOf[it.child->m_nSlot];
        const CVector3* v[5] = {&j.m_vParentPoint, &j.m_vChildPoint, &j.m_vAxis, &j.m_vHingeRef, &j.m_vHingeTarget};
        if (it.kind == kJointHinge) {
            KeepHingeReference(j);
            HingeGains(j, J.spring[k], J.damper[k]);
        } else {
            J.spring[k] = J.damper[k] = 0.0f;
        }
        J.brake[k] = j.m_fBrake;
        float(*rows[5])[kSlots] = {J.pp, J.cp, J.axis, J.ref, J.target};
        for (int r = 0; r < 5; ++r) {
            rows[r][0][k] = v[r]->x;
            rows[r][1][k] = v[r]->y;
            rows[r][2][k] = v[r]->z;
        }
    }
}

void CWideSolver::Load()
{
    State& s = *m_pState;
    // In slot order, so that each field's row is written front to back. The previous
    // velocities are not read: an integration sets them before it reads them, and only
    // integrated chips give them back.
    for (int p = 0; p < s.count; ++p) {
        if (s.chip[p] == nullptr) continue;
        const CChip& c = *s.chip[p];
        s.mode[p] = c.IsCowl() ? kSkip : c.m_bFixed ? kStopped : kMoving;
        Put(s, kPos, p, c.m_vPos);
        Put(s, kVel, p, c.m_vVel);
        Put(s, kAngVel, p, c.m_vAngVel);
        Put(s, kMom, p, c.m_vMomentum);
        Put(s, kAngMom, p, c.m_vAngMomentum);
        Put(s, kStep, p, c.m_vStepImpulse);
        Put(s, kStepAng, p, c.m_vStepAngImpulse);
        s.At(kQuat, p) = c.m_qRot.x;
        s.At(kQuat + 1, p) = c.m_qRot.y;
        s.At(kQuat + 2, p) = c.m_qRot.z;
        s.At(kQuat + 3, p) = c.m_qRot.w;
        PutRot(s, p, c.m_mRot);
        Put(s, kInv, p, c.m_mInvInertia);
        Put(s, kInertia, p, c.m_mInertia);
        Put(s, kBodyInv, p, c.m_mBodyInvInertia);
        Put(s, kBodyInertia, p, c.m_mBodyInertia);
        s.At(kMass, p) = c.m_fMass;
        s.At(kInvMass, p) = c.m_fInvMass;
    }
}

void CWideSolver::Store(bool final)
{
    const State& s = *m_pState;
    for (int p = 0; p < s.count; ++p) {
        if (s.mode[p] == kSkip) continue;
        CChip& c = *s.chip[p];
        c.m_vMomentum = Vec(s, kMom, p);
        c.m_vAngMomentum = Vec(s, kAngMom, p);
        c.m_vStepImpulse = Vec(s, kStep, p);
        c.m_vStepAngImpulse = Vec(s, kStepAng, p);
        c.m_vVel = Vec(s, kVel, p);
        c.m_vAngVel = Vec(s, kAngVel, p);
        if (s.mode[p] != kMoving || m_nIntegrated == 0) continue;
        c.m_vPrevVel = Vec(s, kPrevVel, p);
        c.m_vPrevAngVel = Vec(s, kPrevAngVel, p);
        c.m_vPos = Vec(s, kPos, p);
        c.m_qRot = CQuaternion(s.At(kQuat, p), s.At(kQuat + 1, p), s.At(kQuat + 2, p), s.At(kQuat + 3, p));
        c.m_mRot = CMatrix4::FromMatrix3(Mat(s, kRot, p));
        c.m_mRotT = c.m_mRot.Transposed();
        c.m_mInvInertia = Mat(s, kInv, p);
        c.m_mInertia = Mat(s, kInertia, p);
        if (final)
            for (int i = 0; i < 16; ++i) c.m_mWorld.m[i / 4][i % 4] = s.At(kWorld + i, p);
    }
}

void CWideSolver::KeepStress()
{
    const Joints& J = *m_pJoints;
    for (int i = 0; i < J.nSeq; ++i) J.seq[i].child->m_fStress = J.seq[i].stress;
}

bool CWideSolver::SolveRound(CWorld& w, float dt)
{
    State& s = *m_pState;
    Joints& J = *m_pJoints;
    if (J.nSeq == 0) return true;
    const bool breaking = w.m_bBreaking != 0;
    const unsigned int randState = platform::RandState();
    if (breaking) {
        for (int g = 0; g < s.count / kLanes; ++g) std::memcpy(s.saved[g], s.data[g][kMom], sizeof s.saved[g]);
        for (int i = 0; i < J.nSeq; ++i) J.savedStress[i] = J.seq[i].stress;
    }
    // One draw per axle and hinge, in the solving order (AxisPoints).
    for (int i = 0; i < J.nSeq; ++i) {
        const Item& it = J.seq[i];
        if (it.wave >= 0) J.flip[it.at] = platform::Rand() % 2 == 0 ? 0 : 1;
    }
    for (int b = 0; b < J.nBatches; ++b) {
        const Batch& batch = J.batches[b];
        if (batch.kind == kWaveHinge) Chosen().hinges(s, J, batch.begin, batch.end, dt);
        else Chosen().axles(s, J, batch.begin, batch.end, dt);
    }

    // Stress and breaks in the solving order (CWorld::SolveJoints).
    int breaks[kMaxChips];
    int nBreaks = 0;
    bool again = false;
    for (int i = 0; i < J.nSeq; ++i) {
        Item& it = J.seq[i];
        const float sv = it.wave >= 0 ? J.s[it.at] : 0.0f;
        it.stress = (sv + 4.0f * it.stress) * 0.2f;
        if (!breaking || it.kind == kJointFixed) continue;
        const bool overload = sv > it.limit;
        const bool tired = it.tires && it.stress > it.limit * 0.3333333333333333;
        if (!overload && !tired) continue;
        breaks[nBreaks++] = i;
        // A cut-off child later in the order is solved again as a top in this round.
        const CChip& child = *it.child;
        if (J.orderPos[child.m_nSlot] > it.top && HasChild(child)) again = true;
    }
    if (again) {
        for (int g = 0; g < s.count / kLanes; ++g) std::memcpy(s.data[g][kMom], s.saved[g], sizeof s.saved[g]);
        for (int i = 0; i < J.nSeq; ++i) J.seq[i].stress = J.savedStress[i];
        platform::Srand(randState);
        return false;
    }
    for (int k = 0; k < nBreaks; ++k) {
        CChip& child = *J.seq[breaks[k]].child;
        w.DetachChip(child);
        child.m_nState = 2;
        const int p = s.slotOf[child.m_nSlot];
        for (int f = kMom; f < kMom + 6; ++f) s.At(f, p) *= 0.1f;
    }
    // Fixed followers read their parent's position, velocity and turn, which the round does not
    // change, and move cowls, which no other joint reads.
    for (int i = 0; i < J.nSeq; ++i) {
        const Item& it = J.seq[i];
        if (it.kind != kJointFixed) continue;
        CChip& parent = *it.parent;
        const int p = s.slotOf[parent.m_nSlot];
        if (m_nIntegrated > 0 && s.mode[p] != kSkip) {
            parent.m_vVel = Vec(s, kVel, p);
            if (s.mode[p] == kMoving) {
                parent.m_vPos = Vec(s, kPos, p);
                parent.m_mRot = CMatrix4::FromMatrix3(Mat(s, kRot, p));
            }
        }
        w.SolveFixedJoint(parent, *it.joint);
    }
    if (nBreaks > 0) {
        KeepStress();
        BuildJoints(w);
        BuildWaves();
    }
    return true;
}

bool CWideSolver::Run(CWorld& w, float n)
{
    if (!BuildJoints(w)) return false;
    // A wave of one joint costs about what the joint alone costs: trees whose joints come
    // mostly one to a wave (a long chain on shared chips) go one joint at a time.
    const Joints& J = *m_pJoints;
    const int joints = J.nBatches > 0 ? J.batches[J.nBatches - 1].end : 0;
    if (joints > 0 && joints < 2 * J.nBatches) return false;
    AssignSlots(w);
    Load();
    BuildWaves();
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
            BuildJoints(w);
            Load();
            BuildWaves();
        }
        w.m_fDt = n / static_cast<float>(g_nJointIterations);
        Chosen().integrate(*m_pState, w.m_fDt, k == g_nJointIterations - 1);
        ++m_nIntegrated;
    }
    KeepStress();
    Store(true);
    w.m_fDt = n;
    return true;
}

} // namespace world
