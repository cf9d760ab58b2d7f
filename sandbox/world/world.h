#pragma once
// The physics world: owns the chips, balls, their snapshots and the land chip, and advances
// them by one frame in Step. The order of the frame step is part of the behaviour: random
// numbers are drawn inside it and replays repeat it.

#include <cstdint>
#include <memory>

#include "world/chip.h"
#include "world/land.h"
#include "world/vector3.h"

namespace world {

constexpr int kMaxChips = 512;
constexpr int kMaxBalls = 20;

class CWideSolver;

class CWorld {
public:
    CWorld(float step, int substeps);
    ~CWorld();
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    void SetStep(float step);
    void ClearChips();
    void ClearBalls();
    // A new chip in the next slot, or null when the world is full. Angles in degrees.
    CChip* AddChip(int shape, bool fixed, float sx, float sy, float sz, float ax = 0, float ay = 0,
                   float az = 0);
    // A new ball in the next ball slot, or null when the table is full or the size or density
    // factor is not a positive number.
    CChip* AddBall(int shape, bool fixed, float sx, float sy, float sz, float densityFactor,
                   float ax = 0, float ay = 0, float az = 0);
    // Replaces the land collision mesh with a new one of these sizes (records zero) and puts
    // the land chip back at the origin; returns the new land.
    CLand* CreateLand(int32_t vertices, int32_t faces);
    // The land candidate lists around every top chip and ball: the coarse list with margin
    // k / step + tree radius, the frame list with margin tree radius + k.
    void CollectLandFaces(float k);
    void NarrowLandFaces(float k);
    // Advances one frame; with the flag set only balls feel air and water.
    void Step(bool fluidForBallsOnly = false);

    // Reseeds the shared random sequence with 0 and puts the solving order and the joint order
    // toggle back to their start, so that a run repeats from here. Call it wherever the
    // sequence is restarted (resets, recording, playback).
    void RestartRandom();
    void ResetSolvingOrder();

    // Joints and trees. Connecting refuses (null) a child that already has a parent and a
    // parent that already holds 12 joints. Points are in each chip's own coordinates, the axis
    // in the parent's, angles in degrees.
    CJoint* ConnectAxle(CChip& parent, const CVector3& parentPoint, CChip& child,
                        const CVector3& childPoint, const CVector3& axis, float brake);
    CJoint* ConnectHinge(CChip& parent, const CVector3& parentPoint, CChip& child,
                         const CVector3& childPoint, const CVector3& axis, float angle, float spring,
                         float damper);
    CJoint* ConnectFixed(CChip& parent, const CVector3& parentPoint, CChip& child,
                         const CVector3& childPoint, const CVector3& axis, float angle);
    void DetachChip(CChip& chip);
    // Stops the chip's subtree and puts it back into its built shape, joining cut-off children.
    void ResetTree(CChip& chip, CChip& top);
    void SolveJoints(CChip& chip);
    float SolvePointJoint(CChip& parent, const CVector3& parentPoint, CChip& child,
                          const CVector3& childPoint);
    float SolveAxleJoint(CChip& parent, CJoint& joint);
    float SolveHingeJoint(CChip& parent, CJoint& joint);
    void SolveFixedJoint(CChip& parent, CJoint& joint);
    void StabiliseHeavyTree(CChip& chip);

    // Contacts.
    void CollideChip(CChip& chip, CChip& other);
    // CollideChip of a top chip with the land chip.
    void CollideTreeWithLand(CChip& top);
    void ResolveContacts(CChip& body);
    // ResolveContacts of every chip in the shuffled order; chips whose contacts are all with the
    // land are taken several at a time in the chosen instruction set's lanes (one at a time
    // without m_bWideSolving), with the same results.
    void ResolveChipContacts();

    float m_fStep;
    int32_t m_nSubsteps;
    float m_fDt;
    CVector3 m_vGravity{0.0f, -9.807f, 0.0f};
    uint8_t m_bJointOrder = 0;
    uint8_t m_bPaused = 0;
    uint8_t m_bStopped = 0;
    int32_t m_nSubstep = 0;
    // Set by Step while another substep follows this one: its integrations leave the world
    // matrices to the next PrepareTrees, which makes every chip's again before any is read.
    uint8_t m_bInterimSubstep = 0;
    int32_t m_nFrame = 0;
    float m_fJointStrength = 0.3f;
    uint8_t m_bBreaking = 0;
    int32_t m_nChips = 0;
    CChip* m_apChips[kMaxChips] = {};
    CChip* m_apChipSnapshots[kMaxChips] = {};
    int32_t m_anOrder[kMaxChips] = {};
    int32_t m_nBalls = 0;
    CChip* m_apBalls[kMaxBalls] = {};
    CChip* m_apBallSnapshots[kMaxBalls] = {};
    CLand* m_pLand = nullptr; // land collision mesh, or null
    // The land chip: shape -1, fixed, 500 x 500 x 500, made once for the world's life.
    CChip* m_pLandChip = nullptr;
    // The lanes of the step: joint rounds and integrations of many chips at once where the joints
    // allow, land contacts and plates in the air several at a time (the same bits as one chip at
    // a time); cleared, every chip is solved alone.
    uint8_t m_bWideSolving = 1;
    // Substeps the wide solver has run so far (tests check that it took the worlds it should).
    uint32_t m_nWideSubsteps = 0;

private:
    friend class CWideSolver;

    // Stages of the frame step, in their order.
    void SavePositionsAndClearHits();
    void CollideBulletsWithBalls();
    void CollideBulletsWithChips();
    void BulletsIntoLand();
    void UpdatePools();
    void RefreshBodies();
    void UpdateLandLists();
    void RunSubstep(int s, bool fluidForBallsOnly);
    void AdvanceFrameCounter();

    // Stages of a substep, in their order.
    void ShuffleOrder();
    // Also pulls (gravity) and clears the top chips without joints it prepares, and lists the
    // moving chips in the shuffled order.
    void PrepareTrees();
    // Pulls and clears the balls and the chips PrepareTrees left.
    void ApplyGravity();
    void PullAndClear(CChip& c);
    void CollideBallsWithLand();
    void CollideBallPairs();
    void CollideChipsWithLand();
    void CollideChipsWithBalls();
    void ApplyFluids(bool fluidForBallsOnly);
    void ResolveAllContacts();
    // The impulses of the body's contacts whose depths sum to sum (not zero).
    void ResolveResponse(CChip& body, float sum);
    void ApplyPushOuts();
    void SolveAndIntegrate(float n);

    CJoint* Connect(EJointKind kind, CChip& parent, const CVector3& parentPoint, CChip& child,
                    const CVector3& childPoint, const CVector3& axis, float angle);
    void BreakJoint(CChip& child, float momentumFactor);
    bool StabiliseTree(CChip& chip);
    void CollideWithLand(CChip& chip);
    void CollideWithBody(CChip& chip, CChip& other);

    bool Halted() const { return m_bPaused || m_bStopped; }
    CChip& OrderedChip(int i) { return *m_apChips[m_anOrder[i]]; }

    std::unique_ptr<CWideSolver> m_pWideSolver;
    uint32_t m_nDetaches = 0; // joints cut so far: the wide solver's kept joint plans are then made again
    // The substep's: which chips of the table PrepareTrees pulled, and the moving chips in the
    // shuffled order (the fluids' list).
    uint8_t m_abPulled[kMaxChips] = {};
    CChip* m_apMoving[kMaxChips] = {};
    int32_t m_nMoving = 0;
};

// The sandbox's one physics world (made by the application at start-up).
extern CWorld* g_pWorld;

// For every chip of the world: momenta, step totals, velocities and spin 0.
void StopAllChips(CWorld& world);
// Whether the moving state of every chip and ball is a number.
bool AllChipsFinite(const CWorld& world);

} // namespace world
