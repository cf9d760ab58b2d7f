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

// Chip type codes (the model text's chip types, the scripts' _TYPE).
constexpr int32_t kTypeCore = 0;
constexpr int32_t kTypeChip = 1;
constexpr int32_t kTypeRudder = 2;
constexpr int32_t kTypeAxle = 3; // the shaft the model reader puts under a wheel
constexpr int32_t kTypeWheel = 4; // its drive torque reacts on its parent
constexpr int32_t kTypeRlw = 5;   // a wheel whose drive torque does not react on its parent
constexpr int32_t kTypeTrim = 6;
constexpr int32_t kTypeJet = 7;
constexpr int32_t kTypeWeight = 8;
constexpr int32_t kTypeCowl = 9; // massless decoration: never integrated or collided
constexpr int32_t kTypeArm = 10;
constexpr int32_t kTypeBall = 31;
constexpr int32_t kTypeFrame = 33; // the frame types: Frame, RudderF, TrimF
constexpr int32_t kTypeRudderF = 34;
constexpr int32_t kTypeTrimF = 35;

// Whether a chip of the type is a wheel (driven by its power, on an axle).
constexpr bool IsWheelType(int32_t type) { return type == kTypeWheel || type == kTypeRlw; }
// Whether a chip of the type is one of the thin frame types.
constexpr bool IsFrameType(int32_t type) { return type >= kTypeFrame && type <= kTypeTrimF; }

// What became of a chip: joined as built, cut off by a script (its saved power runs down), or
// broken off (a joint broke or bullets destroyed it; the saved power is gone). Scripts may write
// any number: below kChipCutOff counts as joined, and above it as broken.
enum EChipState : int32_t { kChipJoined = 0, kChipCutOff = 1, kChipBroken = 2 };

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
    // Whether every value of the moving state (position to world matrix) and of the factors that
    // feed it (contact factors, drag, density, volume) is a number.
    bool IsFinite() const;
    // Every value of the moving state, its factors, stress, fluid force and push-out that is not a number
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

    // The moving state: the floats from the world matrix to the end of the body inertia, in the
    // fields' order. The wide solver reads and writes it in runs of a chip's fields (MotionField),
    // and the order keeps those runs few: an integration reads the fields from the inverse mass
    // to the angular momentum, and writes those from the world matrix to the angular momentum
    // but the masses and the body inverse inertia.
    float* MotionBegin() { return &m_mWorld.m[0][0]; }
    const float* MotionBegin() const { return &m_mWorld.m[0][0]; }
    const float* MotionEnd() const { return &m_mBodyInertia.m[2][2] + 1; }
    // Asks the cache for the moving state.
    void PrefetchMotion() const
    {
        const char* first = reinterpret_cast<const char*>(MotionBegin());
        const char* last = reinterpret_cast<const char*>(MotionEnd());
        for (const char* p = first; p < last; p += 64) __builtin_prefetch(p, 1);
    }
    bool IsCowl() const { return m_nType == kTypeCowl; }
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

    // ---- Motion: the moving state, from the world matrix to the end of the body inertia. The
    // integration and the joint solvers work on it; the wide solver carries it in runs.
    CMatrix4 m_mWorld; // m_mRot moved to m_vPos: collision points and drawing
    CMatrix4 m_mRotT;
    CMatrix4 m_mRot;     // rows are the chip's axes in world coordinates; no translation
    CMatrix3 m_mInertia; // world
    CVector3 m_vPrevVel;
    CVector3 m_vAngVel; // world, of the last integration
    float m_fMass = 0.0f;
    float m_fInvMass = 0.0f;
    CMatrix3 m_mBodyInvInertia;
    CMatrix3 m_mInvInertia;
    CQuaternion m_qRot; // the integrated orientation; m_mRot follows it
    CVector3 m_vPos;
    CVector3 m_vVel; // of the last integration
    CVector3 m_vMomentum;
    CVector3 m_vAngMomentum; // world
    CVector3 m_vStepImpulse; // impulses applied since the start of the frame
    CVector3 m_vStepAngImpulse;
    CVector3 m_vPrevPos;     // at the start of the frame
    CMatrix3 m_mBodyInertia; // body axes, the initial turn included

    // ---- Shape and mass: what the mass, inertia and collision points are made from.
    int32_t m_nShape = 0; // EChipShape
    CVector3 m_vSize;
    uint8_t m_bFixed = 0;     // never moves: no gravity, no fluid forces (the land chip)
    int32_t m_nNoCollision = 0; // 1: takes part in no collision
    float m_fDensity = 1000.0f;
    float m_fVolume = 0.0f;
    float m_fRadius = 0.0f;  // bounding radius around the centre
    CMatrix4 m_mInitial;     // the turn baked into the shape
    CCollisionPoints m_FullPoints;   // the shape's whole set
    CCollisionPoints m_ActivePoints; // the points that collide
    CCollisionPoints m_SidePoints;   // the set to restore while the chip stays joined

    // ---- Contacts and forces of the step.
    float m_fE = 1.0f; // restitution factor
    float m_fC = 1.0f; // friction factor
    float m_fD = 1.0f; // rolling factor
    float m_fDrag = 1.0f; // air-drag factor
    int32_t m_nContacts = 0;
    CContact m_aContacts[kMaxContacts]; // this substep's
    CVector3 m_vPushOut;     // this substep's
    CVector3 m_vTreePushOut; // top chips: moves the whole tree at the next substep
    float m_fMaxImpact = 0.0f; // the frame's largest contact impact
    int32_t m_anHits[4] = {}; // the frame's hits, by EHitKind
    CVector3 m_vFluidForce;        // this substep's fluid impulse (drawn too)
    CVector3 m_vAppliedFluidForce; // m_vFluidForce when it was last applied

    // ---- Tree links. The tree sums are kept on top chips only.
    CWorld* m_pWorld = nullptr;
    int32_t m_nSlot = 0; // index in the world's chip table, or in its ball table
    CChip* m_pTop = nullptr; // the tree's top chip, itself for a top chip
    CChip* m_pParent = nullptr;
    CJoint* m_pJoint = nullptr; // the joint in the parent's table that holds this chip
    int32_t m_nJoints = 0;
    CJoint m_aJoints[kMaxJoints]; // the child joints
    float m_fStress = 0.0f;       // smoothed stress of m_pJoint
    float m_fTreeRadius = 0.0f;   // around the top chip
    float m_fTreeMass = 0.0f;
    CVector3 m_vTreeCentre; // mean position of the tree's chips
    CVector3 m_vTreeCoG;
    int32_t m_nTreeChips = 0;
    int32_t m_nTreeCowls = 0; // below the top chip

    // ---- Model parameters: the chip's type, its values from the model text and its state.
    int32_t m_nType = 0; // chip type code; kTypeBall for balls
    char m_szName[64] = {};
    int32_t m_nState = 0; // EChipState
    float m_fDurability = 10000.0f; // lowered by bullets; -1 once destroyed
    float m_fEnergy = 0.0f;         // an arm's charge
    float m_fEnergyCap = 250000.0f;
    float m_fPower = 0.0f;      // what the actuators drive with
    float m_fInitPower = 0.0f;  // as the model sets it; a tree reset puts it back
    float m_fSavedPower = 0.0f; // at the moment the chip was cut off
    int32_t m_nDir = 0;         // side on the parent: 0 S, 1 W, 2 N, 3 E
    float m_fOption = 0.0f;
    float m_fEffect = 0.0f;
    float m_fUser2 = 0.0f;
    float m_fUser1 = 0.0f;

    // ---- Drawing.
    int32_t m_nMesh = 0; // the drawing mesh; the physics never looks at it
    int32_t m_nNoShadow = 0;
    float m_fColour = 16777215.0f; // 0xRRGGBB as a number

private:
    void RefreshWorldInertia();
    void RefreshWorldMatrix();
    void AccumulateTree(CChip& top, CVector3& posSum, CVector3& massPosSum);
};

// Where a field of the chip's moving state lies in it, in floats.
#define CHIP_MOTION_FIELD(member) static_cast<int>((offsetof(CChip, member) - offsetof(CChip, m_mWorld)) / sizeof(float))
constexpr int kMotionFloats = CHIP_MOTION_FIELD(m_mBodyInertia) + 9;
static_assert(sizeof(CMatrix3) == 9 * sizeof(float), "the body inertia ends the moving state");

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
