/*
 * Keeps a rigid body's state and the values derived from it in step. Mass, inertia and contact
 * points come from shape, size and density; impulses gather in the momenta, and Integrate turns
 * them into motion. The world matrix, transposed rotation, quaternion and world inertia are stored
 * copies, so code that writes a position or rotation directly has to refresh them. The tree
 * methods act on a chip and then recurse into its joints' children. Forces and torques are scaled
 * by the time step of the chip's world, so the chip must belong to one.
 */
#include "world/chip.h"

#include <cmath>
#include <cstring>

#include "world/chip_rules.h"
#include "world/lane_math.h"
#include "world/wide_lanes.h"
#include "world/world.h"

namespace world {

namespace {

constexpr double kPiD = 3.141592653589793;
constexpr double kStep30Deg = 0.5235987755982988;
constexpr float kDegFactor = 0.017453292f;

CMatrix3 Diagonal(float a, float b, float c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

bool IsIdentity(const CMatrix4& m) { return m == CMatrix4(true); }

} // namespace

CChip::CChip(int shape, bool fixed, float sx, float sy, float sz)
    : m_nShape(shape), m_vSize(sx, sy, sz), m_bFixed(fixed ? 1 : 0)
{
    // A chip on its own is the top of its own tree.
    m_pTop = this;
    for (int i = 0; i < kMaxJoints; ++i) m_aJoints[i].m_nSlot = i;
    Reset();
    ComputeTreeCentre();
}

void CChip::Reset()
{
    m_FullPoints.m_nCount = 0;
    m_vPos = m_vVel = m_vAngVel = CVector3();
    m_vPrevVel = CVector3();
    m_vMomentum = m_vAngMomentum = CVector3();
    m_vStepImpulse = m_vStepAngImpulse = CVector3();
    m_mRot.SetIdentity();
    m_mRotT.SetIdentity();
    m_qRot = CQuaternion();
    RefreshWorldMatrix();
    // Must come before RefreshWorldInertia and ComputeTreeCentre below, which build on the
    // inertia, mass and radius set here.
    ComputeMassProperties();
    m_nState = kChipJoined;
    m_fEnergy = 0.0f;
    m_fDurability = 10000.0f;
    m_fStress = 0.0f;
    m_vFluidForce = m_vAppliedFluidForce = CVector3();
    RefreshWorldInertia();
    m_fPower = m_fInitPower = m_fSavedPower = 0.0f;
    m_vPushOut = m_vTreePushOut = CVector3();
    m_nContacts = 0;
    for (int& h : m_anHits) h = 0;
    ComputeTreeCentre();
}

void CChip::SetShape(int shape, bool fixed, float sx, float sy, float sz, float ax, float ay, float az)
{
    m_nShape = shape;
    m_bFixed = fixed ? 1 : 0;
    m_vSize = CVector3(sx, sy, sz);
    m_nNoCollision = 0;
    // Cleared before Reset, because ComputeMassProperties applies a stored orientation again. The
    // old turn would otherwise be mixed with the new one set below.
    m_mInitial.SetIdentity();
    Reset();
    SetInitialOrientation(ax, ay, az);
}

CMatrix3 InitialTurn(float ax, float ay, float az)
{
    CMatrix3 r0;
    r0.RotateX(ax * kDegFactor);
    r0.RotateY(ay * kDegFactor);
    r0.RotateZ(az * kDegFactor);
    return r0;
}

// Turns the points and the inertia from their present state but replaces m_mInitial. It therefore
// expects a chip that is not yet turned, as SetShape leaves it; a second call would turn the
// points twice.
void CChip::SetInitialOrientation(float ax, float ay, float az)
{
    const CMatrix3 r0 = InitialTurn(ax, ay, az);
    const CMatrix3 inv = r0.Transposed() * m_mBodyInvInertia * r0;
    const CMatrix4 initial = CMatrix4::FromMatrix3(r0);
    m_mInitial = initial;
    // A massless chip has an all-zero inverse inertia, which cannot be inverted.
    if (m_fMass != 0.0f) {
        m_mBodyInvInertia = inv;
        m_mBodyInertia = inv.Inverse();
    }
    for (int i = 0; i < m_FullPoints.m_nCount; ++i)
        m_FullPoints.m_aPoints[i] = TransformVector(m_FullPoints.m_aPoints[i], r0);
    for (int i = 0; i < m_ActivePoints.m_nCount; ++i)
        m_ActivePoints.m_aPoints[i] = TransformVector(m_ActivePoints.m_aPoints[i], r0);
    RefreshWorldInertia();
}

void CChip::ComputeMassProperties()
{
    const float sx = m_vSize.x, sy = m_vSize.y, sz = m_vSize.z;
    const float hx = sx / 2, hy = sy / 2, hz = sz / 2;
    const float rho = m_fDensity;
    m_fVolume = 0.0f;
    m_mBodyInertia = CMatrix3();
    // Starts from the present mass, which the default case below leaves as it is.
    float m = m_fMass;
    // Twelve points at 30 degree steps on the ellipse of half axes rx and rz, then the centre.
    auto rimAndCentre = [this](float rx, float rz) {
        m_FullPoints.m_nCount = 0;
        for (int i = 0; i < 12; ++i)
            m_FullPoints.Add({static_cast<float>(rx * std::cos(i * kStep30Deg)), 0.0f,
                              static_cast<float>(rz * std::sin(i * kStep30Deg))});
        m_FullPoints.Add({0, 0, 0});
    };
    switch (m_nShape) {
    case kShapeBox: {
        m = rho * sx * sy * sz;
        // The inertia of a solid box about its centre. A plate of 0.6 by 0.1 by 0.6 gets 0.06 m
        // about y and about 0.031 m about x and z.
        m_mBodyInertia = Diagonal(m * (sy * sy + sz * sz) / 12, m * (sx * sx + sz * sz) / 12,
                                  m * (sx * sx + sy * sy) / 12);
        m_FullPoints.m_nCount = 0;
        // Four edge middles, four corners and the centre, all in the plane y = 0, so the thickness
        // sy does not enter the points.
        const CVector3 pts[9] = {{hx, 0, 0},   {0, 0, -hz},   {-hx, 0, 0},  {0, 0, hz}, {hx, 0, hz},
                                 {hx, 0, -hz}, {-hx, 0, -hz}, {-hx, 0, hz}, {0, 0, 0}};
        for (const CVector3& p : pts) m_FullPoints.Add(p);
        // Half the diagonal of a cube with the longest side, so the sphere encloses the box
        // whatever its proportions: 0.52 for a longest side of 0.6.
        m_fRadius = std::sqrt(3.0f) * m_vSize.MaxComponent() / 2;
        break;
    }
    case kShapeCylinder: {
        m = static_cast<float>(rho * kPiD * hx * hx * sy);
        m_mBodyInertia = Diagonal(m * (sy * sy / 12 + hx * hx / 4), m * hx * hx / 2,
                                  m * (sy * sy / 12 + hx * hx / 4));
        const float r = (sx > sz ? sx : sz) / 2;
        rimAndCentre(r, r);
        m_fRadius = r;
        break;
    }
    case kShapeEllipsoid: {
        m = static_cast<float>(rho * (4.0 / 3.0) * kPiD * hx * hy * hz);
        // With equal half axes this is the sphere's 2/5 m r^2: a ball of size 1 gets 0.1 m about
        // each axis.
        m_mBodyInertia = Diagonal(0.4f * m * hy * hz, 0.4f * m * hx * hz, 0.4f * m * hx * hy);
        rimAndCentre(hx, hz);
        m_fRadius = m_vSize.MaxComponent() / 2;
        break;
    }
    default: // the land chip keeps its mass and points
        break;
    }
    m_fMass = m;
    // A massless chip (a cowl of density 0, the land chip) gets zero inverses, never 1/0.
    if (m != 0.0f && m_nShape != kShapeLand) {
        m_fVolume = rho != 0.0f ? m / rho : 0.0f;
        m_fInvMass = 1.0f / m;
        m_mBodyInvInertia = m_mBodyInertia.Inverse();
    } else if (m_nShape == kShapeLand) {
        m_fInvMass = 0.0f;
        m_mBodyInvInertia = CMatrix3();
    } else {
        m_fInvMass = 0.0f;
        m_mBodyInvInertia = Diagonal(0, 0, 0);
        m_mBodyInertia = Diagonal(0, 0, 0);
    }
    // Resets keep the shape's initial orientation.
    if (!IsIdentity(m_mInitial)) {
        const CMatrix3 r0 = CMatrix3::FromMatrix4(m_mInitial);
        if (m != 0.0f) {
            m_mBodyInvInertia = r0.Transposed() * m_mBodyInvInertia * r0;
            m_mBodyInertia = m_mBodyInvInertia.Inverse();
        }
        // The switch above does not rebuild the land's points, so turning them here would add
        // another turn with each call.
        if (m_nShape != kShapeLand)
            for (int i = 0; i < m_FullPoints.m_nCount; ++i)
                m_FullPoints.m_aPoints[i] = TransformVector(m_FullPoints.m_aPoints[i], r0);
    }
}

void CChip::RefreshWorldMatrix()
{
    // lanes::WorldMatrix a row at a time: row i's four sums side by side, each in its order.
    const lanes::V4 t[4] = {
        {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {m_vPos.x, m_vPos.y, m_vPos.z, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        const float* r = m_mRot.m[i];
        // Rotation times translation for row vectors. For a pure rotation the last row is 0,0,0,1,
        // which picks out t[3], so the position lands in row 3.
        const lanes::V4 row = r[0] * t[0] + r[1] * t[1] + r[2] * t[2] + r[3] * t[3];
        std::memcpy(m_mWorld.m[i], &row, sizeof row);
    }
}

void CChip::RefreshWorldInertia() { wide::Chosen().worldInertia(*this); }

CMatrix3 CChip::CollisionMatrix(const CVector3& r) const
{
    return lanes::Matrix(lanes::CollisionRows(lanes::Lanes1(m_mInvInertia), m_fInvMass, lanes::Lanes1(r)));
}

namespace {

void ClearIfNotNumber(float& v)
{
    if (!std::isfinite(v)) v = 0.0f;
}
void ClearIfNotNumber(CVector3& v)
{
    ClearIfNotNumber(v.x);
    ClearIfNotNumber(v.y);
    ClearIfNotNumber(v.z);
}

} // namespace

bool CChip::IsFinite() const
{
    // Walks the motion block as plain floats, so a value stored inside that run is covered without
    // being named here.
    for (const float* p = MotionBegin(); p < MotionEnd(); ++p)
        if (!std::isfinite(*p)) return false;
    for (float v : {m_fE, m_fC, m_fD, m_fDrag, m_fDensity, m_fVolume})
        if (!std::isfinite(v)) return false;
    return true;
}

// Sets just the broken values to 0 and leaves the rest. It also covers stress, fluid forces,
// push-outs and tree sums, which IsFinite does not look at.
void CChip::ClearNonFinite()
{
    float* end = const_cast<float*>(MotionEnd());
    for (float* p = MotionBegin(); p < end; ++p) ClearIfNotNumber(*p);
    for (float* v : {&m_fE, &m_fC, &m_fD, &m_fDrag, &m_fDensity, &m_fVolume}) ClearIfNotNumber(*v);
    ClearIfNotNumber(m_fStress);
    ClearIfNotNumber(m_vFluidForce);
    ClearIfNotNumber(m_vAppliedFluidForce);
    ClearIfNotNumber(m_vPushOut);
    ClearIfNotNumber(m_vTreePushOut);
    ClearIfNotNumber(m_vTreeCentre);
    ClearIfNotNumber(m_vTreeCoG);
    ClearIfNotNumber(m_fTreeRadius);
    ClearIfNotNumber(m_fMaxImpact);
    for (int i = 0; i < m_nJoints; ++i) ClearIfNotNumber(m_aJoints[i].m_fLastGap);
}

// For use after the pose was set from outside: old contacts and the previous velocity no longer
// fit it, so both are dropped.
void CChip::UpdateMatrices()
{
    m_nContacts = 0;
    RefreshWorldMatrix();
    // A cowl gets just its world matrix; its transposed rotation, quaternion and world inertia are
    // left as they were.
    if (IsCowl()) return;
    m_mRotT = m_mRot.Transposed();
    m_qRot = m_mRot.ToQuaternion();
    m_vPrevVel = CVector3();
    RefreshWorldInertia();
}

void CChip::Integrate(bool refreshWorld)
{
    // Cowls follow their joint. Fixed bodies never move: impulses the joints gave them are
    // dropped, so that they do not pile up.
    if (IsCowl()) return;
    if (m_bFixed) {
        m_vMomentum = m_vAngMomentum = m_vVel = m_vAngVel = CVector3();
        return;
    }
    wide::Chosen().move(*this, m_pWorld->m_fDt);
    // A caller that passes false gets a world matrix that lags behind the new pose until it
    // refreshes the matrix itself.
    if (refreshWorld) RefreshWorldMatrix();
}

void CChip::ApplyImpulseAt(const CVector3& j, const CVector3& p) { lanes::ApplyImpulseArm(*this, j, p - m_vPos); }
void CChip::ApplyImpulseArm(const CVector3& j, const CVector3& r) { lanes::ApplyImpulseArm(*this, j, r); }
// A force acts for one time step: 30 over 1/300 s is an impulse of 0.1. The point p is in world
// coordinates.
void CChip::ApplyForceAt(const CVector3& f, const CVector3& p) { ApplyImpulseAt(f * m_pWorld->m_fDt, p); }

void CChip::ApplyTorque(const CVector3& t)
{
    const CVector3 l = t * m_pWorld->m_fDt;
    m_vAngMomentum += l;
    // Booked twice: in the momentum that moves the body and in the running total of angular
    // impulse.
    m_vStepAngImpulse += l;
}

void CChip::ApplyLocalTorque(const CVector3& t) { ApplyTorque(TransformVector(t, Rotation())); }

// The mass goes to each child's m_pTop, everything else to top. The two agree only if SetTopTree
// has already pointed the whole tree at this top.
void CChip::AccumulateTree(CChip& top, CVector3& posSum, CVector3& massPosSum)
{
    ForEachChild([&](CChip& child) {
        // Nothing below reads the tree mass: summed in this walk's order, as a walk of its own
        // would.
        child.m_pTop->m_fTreeMass += child.m_fMass;
        ++top.m_nTreeChips;
        if (child.IsCowl()) ++top.m_nTreeCowls;
        posSum += child.m_vPos;
        massPosSum += child.m_vPos * child.m_fMass;
        // The tree's sphere is centred on the top chip's position: a child 0.6 away with radius
        // 0.52 needs 1.12.
        const float reach = (child.m_vPos - top.m_vPos).Length() + child.m_fRadius;
        if (reach > top.m_fTreeRadius) top.m_fTreeRadius = reach;
        child.AccumulateTree(top, posSum, massPosSum);
    });
}

void CChip::ComputeTreeCentre()
{
    m_fTreeMass = m_fMass;
    m_nTreeChips = 1;
    m_nTreeCowls = 0;
    m_fTreeRadius = m_fRadius > 0.0f ? m_fRadius : 0.0f;
    CVector3 posSum = m_vPos;
    CVector3 massPosSum = m_vPos * m_fMass;
    // A chip without joints (a loose chip) has no tree below it to walk.
    if (m_nJoints > 0) AccumulateTree(*this, posSum, massPosSum);
    // The plain mean of the positions, unlike the mass-weighted centre below. Chips at x = 0 and x
    // = 2 with masses 1 and 3 give 1 here and 1.5 there.
    m_vTreeCentre = posSum * (1.0f / static_cast<float>(m_nTreeChips));
    // Avoids dividing by zero for a massless tree, whose weighted sum is zero too, so its centre
    // of gravity becomes the origin.
    const float mass = m_fTreeMass != 0.0f ? m_fTreeMass : 1.0f;
    m_vTreeCoG = massPosSum * (1.0f / mass);
}

void CChip::SetTopTree(CChip* top)
{
    m_pTop = top;
    ForEachChild([top](CChip& child) { child.SetTopTree(top); });
}

void CChip::SaveTreePositions()
{
    m_vPrevPos = m_vPos;
    ForEachChild([](CChip& child) { child.SaveTreePositions(); });
}

void CChip::ClearTreeMomentum()
{
    m_vMomentum = m_vAngMomentum = m_vVel = m_vAngVel = CVector3();
    ForEachChild([](CChip& child) { child.ClearTreeMomentum(); });
}

// The turn is appended on the right, so with row vectors it acts in world axes. Each chip turns
// about the same pivot, which keeps the joints together.
void CChip::RotateTree(const CMatrix3& r, const CVector3& pivot)
{
    m_mRot = m_mRot * CMatrix4::FromMatrix3(r);
    m_vPos = pivot + TransformVector(m_vPos - pivot, r);
    UpdateMatrices();
    ForEachChild([&](CChip& child) { child.RotateTree(r, pivot); });
}

void CChip::TranslateTree(const CVector3& d)
{
    m_vPos += d;
    // A shift leaves the rotation alone, so the other derived values and the contacts can stay.
    RefreshWorldMatrix();
    ForEachChild([&](CChip& child) { child.TranslateTree(d); });
}

void CChip::OrientTree(const CMatrix3& r, const CVector3& pivot)
{
    // The turn that leads from the present rotation to r: multiplied onto m_mRot, the old rotation
    // cancels and r remains. This needs an up-to-date m_mRotT.
    const CMatrix3 rel = CMatrix3::FromMatrix4(m_mRotT) * r;
    m_mRot = m_mRot * CMatrix4::FromMatrix3(rel);
    m_vPos = pivot + TransformVector(m_vPos - pivot, rel);
    UpdateMatrices();
    // The children get the same relative turn instead of r itself, so they keep their angles to
    // this chip.
    ForEachChild([&](CChip& child) { child.RotateTree(rel, pivot); });
}

} // namespace world
