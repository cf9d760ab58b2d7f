// Joints between a parent chip and its children: connecting, cutting, re-assembling, and the
// solvers the world runs in every joint round.
#include "world/joint.h"

#include <cmath>
#include <cstring>

#include "platform/random.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

namespace {

// Joint angles are kept in degrees and turned into radians at use: 90 becomes 1.5708.
constexpr float kDegFactor = 0.017453292f;

CMatrix3 RotationAbout(const CVector3& axis, float angle)
{
    CMatrix3 r;
    r.RotateAxis(axis, angle);
    return r;
}

// Where the child's centre goes so that the two joint points meet.
CVector3 JoinedPosition(const CChip& parent, const CVector3& parentPoint, const CChip& child,
                        const CVector3& childPoint)
{
    // The child's rotation must be set before this is called, because its joint point is turned by
    // it.
    return parent.m_vPos + parent.WorldVector(parentPoint) - child.WorldVector(childPoint);
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// Refuses, with nothing changed, a child that already has a parent or a parent whose slots are
// full. Otherwise it fills the next slot and sets the child in place at the given angle, in
// degrees.
CJoint* CWorld::Connect(EJointKind kind, CChip& parent, const CVector3& parentPoint, CChip& child,
                        const CVector3& childPoint, const CVector3& axis, float angle)
{
    if (child.m_pParent != nullptr || parent.m_nJoints >= kMaxJoints) return nullptr;
    // A zero axis has no direction; (1, 0, 0) stands in so the solvers stay finite.
    const CVector3 useAxis = axis.Length() == 0.0f ? CVector3(1, 0, 0) : axis;

    CJoint& j = parent.m_aJoints[parent.m_nJoints];
    // The slot number belongs to the place in the array, so it is carried over the reset of the
    // record.
    const int slot = j.m_nSlot;
    j = CJoint();
    j.m_nSlot = slot;
    child.m_pParent = &parent;
    child.SetTopTree(parent.m_pTop);
    child.m_pJoint = &j;

    j.m_nKind = kind;
    j.m_pChild = &child;
    j.m_vParentPoint = parentPoint;
    j.m_vChildPoint = childPoint;
    j.m_vAxis = useAxis.Normalize();
    j.m_fAngle = angle;
    // A fixed joint keeps its default limit, since SolveJoints does not break that kind. Densities
    // 1 and 2 with a strength of 100 give a limit of 300.
    if (kind != kJointFixed) j.m_fBreakLimit = (parent.m_fDensity + child.m_fDensity) * m_fJointStrength;

    child.m_mRot = parent.m_mRot;
    if (kind != kJointAxle) child.m_mRot.RotateAxis(parent.WorldVector(useAxis), angle * kDegFactor);
    child.m_vPos = JoinedPosition(parent, parentPoint, child, childPoint);
    child.UpdateMatrices();
    ++parent.m_nJoints;
    return &j;
}

// The spring of 1 is what makes StabiliseTree correct this joint, and the damper of 0.5 has it act
// on half of the axis error.
CJoint* CWorld::ConnectAxle(CChip& parent, const CVector3& parentPoint, CChip& child,
                            const CVector3& childPoint, const CVector3& axis, float brake)
{
    CJoint* j = Connect(kJointAxle, parent, parentPoint, child, childPoint, axis, 0.0f);
    if (j) {
        j->m_fBrake = brake;
        j->m_fSpring = 1.0f;
        j->m_fDamper = 0.5f;
    }
    return j;
}

CJoint* CWorld::ConnectHinge(CChip& parent, const CVector3& parentPoint, CChip& child,
                             const CVector3& childPoint, const CVector3& axis, float angle, float spring,
                             float damper)
{
    CJoint* j = Connect(kJointHinge, parent, parentPoint, child, childPoint, axis, angle);
    if (j) {
        j->m_fSpring = spring;
        j->m_fDamper = damper;
    }
    return j;
}

CJoint* CWorld::ConnectFixed(CChip& parent, const CVector3& parentPoint, CChip& child,
                             const CVector3& childPoint, const CVector3& axis, float angle)
{
    return Connect(kJointFixed, parent, parentPoint, child, childPoint, axis, angle);
}

// The slot stays in the parent with its child null and the chip kept in m_pDetached, so that
// ResetTree can join it again. The joint count does not drop, so loops over the slots must expect
// a null child. A chip without a parent is left as it is.
void CWorld::DetachChip(CChip& chip)
{
    CChip* parent = chip.m_pParent;
    if (parent == nullptr) return;
    ++m_nDetaches;
    for (int i = 0; i < parent->m_nJoints; ++i) {
        CJoint& j = parent->m_aJoints[i];
        if (j.m_pChild != &chip) continue;
        chip.SetTopTree(&chip);
        chip.m_ActivePoints = chip.m_FullPoints;
        chip.m_pParent = nullptr;
        chip.m_pJoint = nullptr;
        chip.m_fSavedPower = chip.m_fPower;
        j.m_pDetached = &chip;
        j.m_pChild = nullptr;
        return;
    }
}

// Stops all motion and rebuilds the tree from the parent down, taking detached children back into
// their slots. Each child is turned and placed before the recursion, because its own children are
// placed from it.
void CWorld::ResetTree(CChip& chip, CChip& top)
{
    chip.m_vVel = chip.m_vPrevVel = chip.m_vAngVel = CVector3();
    chip.m_vMomentum = chip.m_vAngMomentum = CVector3();
    chip.m_vStepImpulse = chip.m_vStepAngImpulse = CVector3();
    chip.m_pTop = &top;
    chip.UpdateMatrices();
    chip.ComputeMassProperties();
    chip.m_mRotT = chip.m_mRot.Transposed();
    chip.m_fPower = chip.m_fInitPower;
    chip.m_fEnergy = 0.0f;
    chip.m_nState = kChipJoined;
    chip.m_fDurability = 10000.0f;
    // The attached-side set comes back once per chip, leaves included.
    if (chip.m_SidePoints.m_nCount > 0) chip.m_ActivePoints = chip.m_SidePoints;

    for (int i = 0; i < chip.m_nJoints; ++i) {
        CJoint& j = chip.m_aJoints[i];
        if (j.m_pChild == nullptr) {
            if (j.m_pDetached == nullptr) continue;
            j.m_pChild = j.m_pDetached;
            j.m_pChild->m_pParent = &chip;
            j.m_pChild->m_pTop = &top;
            j.m_pChild->m_pJoint = &j;
        }
        CChip& child = *j.m_pChild;
        // This is the joint's turn in the parent's frame followed by the parent's own rotation, so
        // any drift gathered while running is dropped.
        child.m_mRot = CMatrix4::FromMatrix3(RotationAbout(j.m_vAxis, j.m_fAngle * kDegFactor)) * chip.m_mRot;
        child.m_vPos = JoinedPosition(chip, j.m_vParentPoint, child, j.m_vChildPoint);
        ResetTree(child, top);
    }
}

// Only the child's own momenta are scaled; chips joined below it keep theirs and stay attached to
// it.
void CWorld::BreakJoint(CChip& child, float momentumFactor)
{
    DetachChip(child);
    child.m_nState = kChipBroken;
    child.m_vMomentum *= momentumFactor;
    child.m_vAngMomentum *= momentumFactor;
}

// The joint must still have its child, as the type is read through it.
bool JointTires(const CJoint& joint) { return joint.m_nKind == kJointHinge && joint.m_pChild->m_nType != kTypeAxle; }

void CWorld::SolveJoints(CChip& chip)
{
    chip.ForEachTreeJoint(m_bJointOrder != 0, [this](CChip& parent, CJoint& j, CChip& child) {
        float s = 0.0f;
        switch (j.m_nKind) {
        case kJointAxle: s = SolveAxleJoint(parent, j) * kAxleStress; break;
        case kJointHinge: s = SolveHingeJoint(parent, j) * kHingeStress; break;
        case kJointFixed: SolveFixedJoint(parent, j); break;
        default: break;
        }
        // The smoothed stress is updated before the test, which looks at both the raw and the
        // smoothed value. Fixed joints feed in 0, so an old stress fades there.
        child.m_fStress = SmoothedStress(s, child.m_fStress);
        if (!m_bBreaking || j.m_nKind == kJointFixed) return;
        if (JointBreaks(s, child.m_fStress, j.m_fBreakLimit, JointTires(j))) BreakJoint(child, kBrokenMomentum);
    });
}

float CWorld::SolvePointJoint(CChip& parent, const CVector3& parentPoint, CChip& child,
                              const CVector3& childPoint)
{
    return wide::Chosen().pointJoint(parent, parentPoint, child, childPoint, m_fDt);
}

namespace {

// The two points of a joint's axis are solved in a drawn order.
bool PlusPointFirst() { return platform::Rand() % 2 != 0; }

} // namespace

float CWorld::SolveAxleJoint(CChip& parent, CJoint& joint)
{
    return wide::Chosen().axleJoint(parent, joint, m_fDt, PlusPointFirst());
}

void HingeGains(const CJoint& joint, float& spring, float& damper)
{
    const float k = (10.0f / g_nJointIterations) * (30.0f / g_nFramesPerSecond) * (10.0f / g_nSubsteps);
    spring = Clamp(joint.m_fSpring * k, 0.0f, 10.0f / g_nSubsteps);
    damper = Clamp(joint.m_fDamper * k, 0.0f, 5.0f / g_nSubsteps);
}

// Keeps the reference direction and its target until the axis or angle changes. The comparison is
// by bits, so even a change from 0 to -0 computes them anew.
void KeepHingeReference(CJoint& joint)
{
    const CVector3& a = joint.m_vAxis;
    if (joint.m_bHingeKept && std::memcmp(&joint.m_vHingeFor, &a, sizeof a) == 0 &&
        std::memcmp(&joint.m_fHingeFor, &joint.m_fAngle, sizeof joint.m_fAngle) == 0)
        return;
    // The helper is chosen away from the axis so that the cross product cannot vanish: axis (0, 1,
    // 0) takes (1, 0, 0) and gives (0, 0, 1).
    const CVector3 ref = std::fabs(a.y) >= 0.5f ? CVector3(1, 0, 0) : CVector3(0, 1, 0);
    // Unit for any axis, so that the angle below is exact.
    joint.m_vHingeRef = ref.Cross(a).Normalized();
    // Turning the negated reference by the extra half turn brings it back, so at angle 0 the
    // target is the reference itself.
    const CMatrix3 target = RotationAbout(a, -(joint.m_fAngle * kDegFactor + 3.1415927f));
    joint.m_vHingeTarget = TransformVector(-joint.m_vHingeRef, target);
    joint.m_vHingeFor = a;
    joint.m_fHingeFor = joint.m_fAngle;
    joint.m_bHingeKept = 1;
}

float CWorld::SolveHingeJoint(CChip& parent, CJoint& joint)
{
    float spring, damper;
    HingeGains(joint, spring, damper);
    KeepHingeReference(joint);
    return wide::Chosen().hingeJoint(parent, joint, spring, damper, m_fDt, PlusPointFirst());
}

// No impulse is solved: the child's velocity, position and rotation are overwritten from the
// parent's. The position is led by one round's share of the motion, so speed 5 with dt 0.01 and 10
// iterations adds 0.005.
void CWorld::SolveFixedJoint(CChip& parent, CJoint& joint)
{
    CChip& child = *joint.m_pChild;
    child.m_vVel = parent.m_vVel;
    child.m_vPos = JoinedPosition(parent, joint.m_vParentPoint, child, joint.m_vChildPoint) +
                   parent.m_vVel * (m_fDt / g_nJointIterations);
    child.m_mRot = parent.m_mRot;
    child.m_mRot.RotateAxis(parent.WorldVector(joint.m_vAxis), joint.m_fAngle * kDegFactor);
    child.UpdateMatrices();
}

void CWorld::StabiliseHeavyTree(CChip& chip) { StabiliseTree(chip); }

// Returns false once a joint broke: the pass ends there.
bool CWorld::StabiliseTree(CChip& chip)
{
    // The mass is that of the whole tree, so one test at the top holds for each chip below.
    if (chip.IsCowl() || chip.m_pTop->m_fTreeMass < 800.0f) return true;
    for (int i = 0; i < chip.m_nJoints; ++i) {
        CJoint& j = chip.m_aJoints[i];
        CChip* child = j.m_pChild;
        if (child == nullptr) continue;
        if (j.m_fSpring >= 1.0f) {
            const float f = Clamp(j.m_fDamper, 0.0f, 1.0f);
            const CVector3 a = chip.WorldVector(j.m_vAxis);
            const CVector3 b = child->WorldVector(j.m_vAxis);
            const CVector3 n = a.Cross(b).Normalized();
            // The child's matrices are made from its turn and position alone, once both are
            // set: the gap below reads only the turn.
            bool turned = false;
            if (n.Length() > 0.0001f) {
                // The limit applies after the damper's scaling: 0.314 is 18 degrees, so with a
                // damper of 0.5 the axes must be over 36 degrees apart to break the joint.
                const float phi = a.AngleToUnit(b) * f;
                if (phi > 0.3141592653589793) {
                    BreakJoint(*child, kBrokenMomentum);
                    return false;
                }
                // With 10 substeps the whole of phi is taken back in one pass, with 20 half of it.
                child->m_mRot.RotateAxis(n, -10.0f * phi / g_nSubsteps);
                turned = true;
            }
            if (!child->IsCowl()) {
                const CVector3 g = JoinedPosition(chip, j.m_vParentPoint, *child, j.m_vChildPoint) - child->m_vPos;
                const float gap = g.Length();
                // The gap must exceed 0.3 on two corrections in a row, so a single jolt is pulled
                // together instead of breaking the joint.
                if (gap > 0.3f && j.m_fLastGap > 0.3f) {
                    // The early return skips the update below, so a child that was just turned
                    // needs its matrices made here.
                    if (turned) child->UpdateMatrices();
                    BreakJoint(*child, kBrokenMomentum);
                    return false;
                }
                j.m_fLastGap = gap;
                child->m_vPos += g * (10.0f / g_nSubsteps);
                child->UpdateMatrices();
            } else if (turned) {
                child->UpdateMatrices();
            }
        }
        const bool wheel = IsWheelType(child->m_nType);
        // The child is corrected before its own joints are visited. Wheels and cowls end the
        // descent, and a break further down stops the whole pass.
        if (!wheel && !child->IsCowl() && !StabiliseTree(*child)) return false;
    }
    return true;
}

} // namespace world
