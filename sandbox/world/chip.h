#pragma once
// The one solid-body record of the physics: model chips, balls and the land chip. Fixed size,
// no allocation; chips hold plain pointers to each other and to the world that owns them.

#include <cstddef>
#include <cstdint>

#include "world/contact.h"
#include "world/joint.h"
#include "world/matrix.h"
#include "world/quaternion.h"
#include "world/vector3.h"

namespace world {

class CWorld;

enum EChipShape : int32_t {
    kShapeLand = -1,
    kShapeBox = 0,
    kShapeCylinder = 1,
    kShapeEllipsoid = 3,
};

// Chip type codes the physics looks at.
constexpr int32_t kTypeCore = 0;
constexpr int32_t kTypeWheel = 4;
constexpr int32_t kTypeRlw = 5;
constexpr int32_t kTypeJet = 7;
constexpr int32_t kTypeCowl = 9;
constexpr int32_t kTypeArm = 10;
constexpr int32_t kTypeBall = 31;
constexpr int32_t kTypeFrameFirst = 32; // frame types (33..35) and above

// Mesh numbers the physics looks at.
constexpr int32_t kMeshWheel = 2; // a wheel: its drive torque reacts on its parent
constexpr int32_t kMeshRlw = 3;   // a wheel whose drive torque does not react on its parent
constexpr int32_t kMeshCowl = 23; // massless decoration: never integrated or collided
constexpr int32_t kMeshAxle = 6;

constexpr int kMaxCollisionPoints = 64;

struct CCollisionPoints {
    int32_t m_nCount = 0;
    CVector3 m_aPoints[kMaxCollisionPoints];

    // Appends a point; points past the capacity are dropped.
    void Add(const CVector3& p)
    {
        if (m_nCount < kMaxCollisionPoints) m_aPoints[m_nCount++] = p;
    }
};

// The turn Rx(ax) Ry(ay) Rz(az) (degrees) a shape is made with.
CMatrix3 InitialTurn(float ax, float ay, float az);

class CChip {
public:
    CChip(int shape, bool fixed, float sx, float sy, float sz);

    void Reset();
    // Re-makes the shape with an initial orientation (degrees); clears the no-collision flag.
    void SetShape(int shape, bool fixed, float sx, float sy, float sz, float ax, float ay, float az);
    // Bakes the rotation Rx(ax) Ry(ay) Rz(az) (degrees) into the inertia and point sets.
    void SetInitialOrientation(float ax, float ay, float az);
    void ComputeMassProperties();
    void UpdateMatrices();
    // One step of dt. The world matrix may be left behind (refreshWorld false) when nothing reads
    // it before the next step that refreshes it: the joint iterations read positions and turns only.
    void Integrate(bool refreshWorld = true);
    // Whether every value of the moving state (position to world matrix) is a number.
    bool IsFinite() const;
    // Every value of the moving state, stress, fluid force and push-out that is not a number
    // made 0 (the others kept), so that a reset starts from numbers.
    void ClearNonFinite();

    void ApplyImpulseAt(const CVector3& j, const CVector3& p);
    void ApplyImpulseArm(const CVector3& j, const CVector3& r);
    void ApplyForceAt(const CVector3& f, const CVector3& p);
    void ApplyTorque(const CVector3& t);
    void ApplyLocalTorque(const CVector3& t);
    // Velocity change of the point at arm r per unit impulse there.
    CMatrix3 CollisionMatrix(const CVector3& r) const;

    void CopyFrom(const CChip& other) { *this = other; }

    void ComputeTreeCentre();
    void AddTreeMass();
    void SetTopTree(CChip* top);
    void SaveTreePositions();
    void ClearTreeMomentum();
    void RotateTree(const CMatrix3& r, const CVector3& pivot);
    void TranslateTree(const CVector3& d);
    void OrientTree(const CMatrix3& r, const CVector3& pivot);

    // Appends a contact to this substep's list; contacts past the capacity are dropped.
    // Fields the maker does not pass start at zero. Returns the record, or null when full.
    CContact* AppendContact(int point, const CVector3& p, const CVector3& n, float depth, CChip* other);

    // Calls f(child) for every joined child, in joint table order.
    template <typename F>
    void ForEachChild(F&& f)
    {
        for (int i = 0; i < m_nJoints; ++i)
            if (CChip* child = m_aJoints[i].m_pChild) f(*child);
    }
    // Calls f(parent, joint, child) for every joint of the tree below this chip in the solvers'
    // order: each child's subtree before its joint, the joint tables forwards or backwards.
    template <typename F>
    void ForEachTreeJoint(bool forward, F&& f)
    {
        const int n = m_nJoints;
        for (int k = 0; k < n; ++k) {
            CJoint& j = m_aJoints[forward ? k : n - 1 - k];
            CChip* child = j.m_pChild;
            if (child == nullptr) continue;
            child->ForEachTreeJoint(forward, f);
            f(*this, j, *child);
        }
    }

    // The moving state: the floats from the position to the end of the world matrix, in the
    // fields' order (position, previous position, turn, its transpose, quaternion, momenta, step
    // impulses, velocities, mass, inertias, world matrix). The wide solver reads and writes it
    // as one run a chip, field by field (MotionField).
    float* MotionBegin() { return &m_vPos.x; }
    const float* MotionBegin() const { return &m_vPos.x; }
    const float* MotionEnd() const { return &m_fRadius; }
    // Asks the cache for the moving state.
    void PrefetchMotion() const
    {
        const char* first = reinterpret_cast<const char*>(MotionBegin());
        const char* last = reinterpret_cast<const char*>(MotionEnd());
        for (const char* p = first; p < last; p += 64) __builtin_prefetch(p, 1);
    }
    bool IsCowl() const { return m_nMesh == kMeshCowl; }
    bool IsTop() const { return m_pParent == nullptr; }
    CMatrix3 Rotation() const { return CMatrix3::FromMatrix4(m_mRot); }
    // Position of a point given in chip coordinates, in world coordinates.
    CVector3 WorldPoint(const CVector3& local) const { return TransformPoint(local, m_mWorld); }
    // A vector given in chip coordinates, turned into world coordinates.
    CVector3 WorldVector(const CVector3& local) const { return TransformVector(local, Rotation()); }
    // The y axis of the chip's shape (its initial orientation included) in world coordinates:
    // a plate's normal, a wheel's axle.
    CVector3 ShapeAxis() const
    {
        return WorldVector({m_mInitial.m[1][0], m_mInitial.m[1][1], m_mInitial.m[1][2]});
    }

    int32_t m_nShape = 0;
    int32_t m_nSlot = 0;
    int32_t m_nType = 0;
    CVector3 m_vSize;
    CCollisionPoints m_FullPoints;
    CCollisionPoints m_ActivePoints;
    CCollisionPoints m_SidePoints;
    CMatrix4 m_mInitial;
    int32_t m_nContacts = 0;
    CContact m_aContacts[kMaxContacts];
    uint8_t m_bFixed = 0;
    int32_t m_nNoCollision = 0;
    CWorld* m_pWorld = nullptr;
    CVector3 m_vPos;
    CVector3 m_vPrevPos;
    CMatrix4 m_mRot;
    CMatrix4 m_mRotT;
    CQuaternion m_qRot;
    CVector3 m_vMomentum;
    CVector3 m_vAngMomentum;
    CVector3 m_vStepImpulse;
    CVector3 m_vStepAngImpulse;
    CVector3 m_vVel;
    CVector3 m_vPrevVel;
    CVector3 m_vAngVel;
    CVector3 m_vPrevAngVel;
    float m_fE = 1.0f;
    float m_fC = 1.0f;
    float m_fD = 1.0f;
    float m_fDrag = 1.0f;
    float m_fDensity = 1000.0f;
    float m_fVolume = 0.0f;
    float m_fMass = 0.0f;
    float m_fInvMass = 0.0f;
    CMatrix3 m_mInertia;
    CMatrix3 m_mBodyInertia;
    CMatrix3 m_mInvInertia;
    CMatrix3 m_mBodyInvInertia;
    CMatrix4 m_mWorld;
    float m_fRadius = 0.0f;
    CVector3 m_vPushOut;
    CVector3 m_vTreePushOut;
    float m_fTreeRadius = 0.0f;
    float m_fTreeMass = 0.0f;
    CVector3 m_vTreeCentre;
    CVector3 m_vTreeCoG;
    int32_t m_nTreeChips = 0;
    int32_t m_nTreeCowls = 0;
    float m_fMaxImpact = 0.0f;
    CVector3 m_vFluidForce;
    CVector3 m_vAppliedFluidForce;
    int32_t m_nState = 0;
    float m_fDurability = 10000.0f;
    float m_fEnergy = 0.0f;
    float m_fEnergyCap = 250000.0f;
    float m_fStress = 0.0f;
    CChip* m_pTop = nullptr;
    CChip* m_pParent = nullptr;
    CChip* m_pCarrier = nullptr;
    CJoint* m_pJoint = nullptr;
    int32_t m_nJoints = 0;
    CJoint m_aJoints[kMaxJoints];
    int32_t m_nSidesUsed = 0;
    char m_szName[64] = {};
    float m_fPower = 0.0f;
    float m_fInitPower = 0.0f;
    float m_fSavedPower = 0.0f;
    int32_t m_anHits[4] = {};
    int32_t m_nMesh = 0;
    int32_t m_nNoShadow = 0;
    int32_t m_nDir = 0;
    float m_fOption = 0.0f;
    float m_fColour = 16777215.0f;
    float m_fEffect = 0.0f;
    float m_fUser2 = 0.0f;
    float m_fUser1 = 0.0f;

private:
    void RefreshWorldInertia();
    void RefreshWorldMatrix();
    void AccumulateTree(CChip& top, CVector3& posSum, CVector3& massPosSum);
};

// Where a field of the chip's moving state lies in it, in floats.
#define CHIP_MOTION_FIELD(member) static_cast<int>((offsetof(CChip, member) - offsetof(CChip, m_vPos)) / sizeof(float))
constexpr int kMotionFloats = CHIP_MOTION_FIELD(m_fRadius);

// Indexes of m_anHits.
enum EHitKind { kHitLand = 0, kHitObject = 1, kHitChip = 2, kHitBullet = 3 };

// Hot in the contact solver: defined here so that callers can inline it.

// Every field set, none written twice, but for the friction record, which the response keeps:
// the first record's sums over the frame's substeps (the frame's start clears it), the others'
// are replaced whenever their contact is resolved.
inline CContact* CChip::AppendContact(int point, const CVector3& p, const CVector3& n, float depth, CChip* other)
{
    if (m_nContacts >= kMaxContacts) return nullptr;
    CContact& c = m_aContacts[m_nContacts++];
    c.m_nPoint = point;
    c.m_vPoint = p;
    c.m_vNormal = n;
    c.m_fDepth = depth;
    c.m_fDFactor = c.m_fCFactor = c.m_fRollLoss = 0.0f;
    c.m_pOther = other;
    c.m_vImpulse = CVector3();
    return &c;
}

} // namespace world
