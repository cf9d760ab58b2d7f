// The one-chip rules of the joints and of a chip's motion, on the one-lane vectors of the lane
// toolkit: built into each instruction set's kernels (wide_kernels.inl includes it), so that the
// one-chip path takes the set chosen at start-up as the lanes do. Each function is the rule of
// joint_rules.h or chip_rules.h on floats, read from and written back to the chips.

#include "world/chip_rules.h"
#include "world/joint_rules.h"

namespace world::wide::WORLD_LANE_SET {

namespace {

// A jointed chip as the joint rules read it, once for the points of a joint; Store writes the
// momenta back.
struct ChipBody : JointBody<float> {
    LANE_INLINE explicit ChipBody(CChip& c)
        : JointBody<float>{MomentaOf(c),          Lanes1(c.m_vPos),        Lanes1(c.m_vVel), Lanes1(c.m_vAngVel),
                           Lanes1(c.m_mRot),      Lanes1(c.m_mInvInertia), c.m_fInvMass},
          chip(c)
    {
    }
    LANE_INLINE void Store() const { StoreMomenta(*this, chip); }

    CChip& chip;
};

LANE_INLINE float AxisPoints(float dt, ChipBody& parent, ChipBody& child, const Vec1& turn, const CJoint& joint, bool plusFirst)
{
    const float s = lanes::TurnAndAxisPoints(dt, parent, child, turn, Lanes1(joint.m_vAxis), Lanes1(joint.m_vParentPoint),
                                      Lanes1(joint.m_vChildPoint), plusFirst);
    parent.Store();
    child.Store();
    return s;
}

// A 3 x 3 matrix as the upper block of a turn's 4 x 4 one: no translation, the rest of the
// identity.
LANE_INLINE void StoreTurn(const Mat1& a, CMatrix4& m)
{
    for (int i = 0; i < 3; ++i) std::memcpy(m.m[i], &a.r[i], sizeof a.r[i]);
    const V4 last{0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(m.m[3], &last, sizeof last);
}

LANE_INLINE void RefreshInertia(CChip& c)
{
    Mat1 inv, inertia;
    WorldInertia(Lanes1(c.m_mRot), Lanes1(c.m_mRotT), Lanes1(c.m_mBodyInvInertia), [&c] { return Lanes1(c.m_mBodyInertia); },
                 c.m_fInvMass, inv, inertia);
    StoreMatrix(inv, c.m_mInvInertia);
    StoreMatrix(inertia, c.m_mInertia);
}

} // namespace

float PointJoint(CChip& parent, const CVector3& parentPoint, CChip& child, const CVector3& childPoint, float dt)
{
    ChipBody p(parent), c(child);
    const float s = SolvePoint(dt, p, Lanes1(parentPoint), c, Lanes1(childPoint));
    p.Store();
    c.Store();
    return s;
}

float AxleJoint(CChip& parent, const CJoint& joint, float dt, bool plusFirst)
{
    ChipBody bp(parent), bc(*joint.m_pChild);
    return AxisPoints(dt, bp, bc, AxleTurn(bp, bc, Lanes1(joint.m_vAxis), joint.m_fBrake * dt), joint, plusFirst);
}

float HingeJoint(CChip& parent, const CJoint& joint, float spring, float damper, float dt, bool plusFirst)
{
    CChip& child = *joint.m_pChild;
    ChipBody bp(parent), bc(child);
    const Vec1 a = Lanes1(joint.m_vAxis);
    const HingeTerms<float> h = lanes::AngleTerms(a, Lanes1(joint.m_vHingeRef), Lanes1(joint.m_vHingeTarget), bp.rot, bc.rot,
                                           Lanes1(parent.m_mInertia), Lanes1(child.m_mInertia), parent.m_fMass, child.m_fMass);
    const float e = HingeError(h.cosine, h.negate);
    return AxisPoints(dt, bp, bc, HingeTurn(bp, bc, a, h.share, e, spring, damper, dt), joint, plusFirst);
}

void WorldInertiaOf(CChip& c) { RefreshInertia(c); }

void MoveChip(CChip& c, float dt)
{
    Vec1 mom = Lanes1(c.m_vMomentum), angMom = Lanes1(c.m_vAngMomentum);
    // The model's core chip is held to the lower limit; balls are their own tops.
    const Vec1 vel = Velocity(mom, true, c.m_fInvMass, [&c] { return c.m_fMass; },
                              [&c](bool) { return c.m_pTop->m_nSlot == 0 && c.m_pTop->m_nType != kTypeBall; });
    const Vec1 w = TurningVelocity(angMom, true, Lanes1(c.m_mInvInertia), [&c] { return Lanes1(c.m_mInertia); }, dt);
    c.m_vPos = Vector(Moved(Lanes1(c.m_vPos), Lanes1(c.m_vVel), vel, dt));
    float q[4] = {c.m_qRot.x, c.m_qRot.y, c.m_qRot.z, c.m_qRot.w};
    Turned(q, w, dt);
    c.m_qRot.x = q[0];
    c.m_qRot.y = q[1];
    c.m_qRot.z = q[2];
    c.m_qRot.w = q[3];
    c.m_vPrevVel = c.m_vVel;
    c.m_vVel = Vector(vel);
    c.m_vAngVel = Vector(w);
    c.m_vMomentum = Vector(mom);
    c.m_vAngMomentum = Vector(angMom);

    const Mat1 rot = TurnMatrix(q[0], q[1], q[2], q[3]);
    StoreTurn(rot, c.m_mRot);
    StoreTurn(Transposed(rot), c.m_mRotT);
    RefreshInertia(c);
}

} // namespace world::wide::WORLD_LANE_SET
