#pragma once
// The record a parent chip keeps for each of its children.

#include <cstdint>

#include "world/vector3.h"

namespace world {

class CChip;

enum EJointKind : int32_t {
    kJointAxle = 1,  // free axle with brake
    kJointHinge = 2, // hinge held at its angle by spring and damper
    kJointFixed = 3, // fixed follower (cowls)
};

struct CJoint {
    int32_t m_nKind = 0;
    int32_t m_nSlot = 0;          // index in the parent's table
    CChip* m_pChild = nullptr;    // null while cut off
    CChip* m_pDetached = nullptr; // the child breaking cut off, joined again by a tree reset
    CVector3 m_vParentPoint;      // joint point in the parent's coordinates
    CVector3 m_vChildPoint;       // joint point in the child's coordinates
    CVector3 m_vAxis;             // joint axis in the parent's coordinates
    float m_fAngle = 0.0f;        // degrees (hinge and fixed follower)
    float m_fSpring = 0.0f;
    float m_fDamper = 0.0f;
    float m_fBrake = 0.0f;
    float m_fBreakLimit = 0.0f;
    float m_fLastGap = 0.0f;      // gap the heavy-tree stabiliser measured last substep

    // The hinge's reference vector and its image at the hinge's angle (child coordinates), a
    // function of axis and angle alone: kept with the bits of the axis and angle they were made
    // for, and remade when either changes.
    CVector3 m_vHingeRef;
    CVector3 m_vHingeTarget;
    CVector3 m_vHingeFor;
    float m_fHingeFor = 0.0f;
    uint8_t m_bHingeKept = 0;
};

constexpr int kMaxJoints = 12;

// The hinge's spring and damper as its solver uses them (scaled and clamped).
void HingeGains(const CJoint& joint, float& spring, float& damper);
// Makes the hinge's kept reference vector and its image current for its axis and angle.
void KeepHingeReference(CJoint& joint);

// Stress and breaking, the same for the one-chip and the wide solvers. A round's stress is the
// length sum of the axis points' impulses times the kind's factor; the child keeps it smoothed.
// A joint breaks when the round's stress passes its limit, or when a tiring joint's smoothed
// stress passes a third of it; the cut-off child keeps a tenth of its momenta.
constexpr float kAxleStress = 0.4f;
constexpr float kHingeStress = 0.8333333f;
constexpr float kBrokenMomentum = 0.1f;
inline float SmoothedStress(float round, float kept) { return (round + 4.0f * kept) * 0.2f; }
inline bool JointBreaks(float round, float smoothed, float limit, bool tires)
{
    return round > limit || (tires && smoothed > limit * 0.3333333333333333);
}
// Whether the joint tires: hinges whose child is not an axle.
bool JointTires(const CJoint& joint);

// Configuration constants the solvers use (the world's own step and substeps may differ).
constexpr int g_nFramesPerSecond = 30;
constexpr int g_nSubsteps = 10;
constexpr int g_nJointIterations = 8;

} // namespace world
