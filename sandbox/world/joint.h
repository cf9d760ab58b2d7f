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

// Configuration constants the solvers use (the world's own step and substeps may differ).
constexpr int g_nFramesPerSecond = 30;
constexpr int g_nSubsteps = 10;
constexpr int g_nJointIterations = 8;

} // namespace world
