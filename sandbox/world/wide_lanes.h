#pragma once
// The wide solver's own records: the chips' moving state field by field, the joints of a
// substep in the solving order and in waves, and the lane kernels that work on them. The
// kernels are built once for each instruction set the solver may choose at run time.

#include <cstdint>

#include "world/world.h"

namespace world::wide {

constexpr int kLanes = 16;
// Slots: every chip's, spare ones that align runs of slots to groups, and one padded group past
// the last. Places in the wave order: every joint's and one padded group past the last.
constexpr int kSlots = kMaxChips + 8 * kLanes;
constexpr int kPlaces = kMaxChips + kLanes;

// The fields of the chip's moving state (CChip::MotionBegin), one row of slots each; matrices of
// 4 x 4 (the turn, its transpose, the world matrix) by rows of four.
enum Field {
    kPos = CHIP_MOTION_FIELD(m_vPos),
    kPrevPos = CHIP_MOTION_FIELD(m_vPrevPos),
    kRot = CHIP_MOTION_FIELD(m_mRot),
    kRotT = CHIP_MOTION_FIELD(m_mRotT),
    kQuat = CHIP_MOTION_FIELD(m_qRot),
    kMom = CHIP_MOTION_FIELD(m_vMomentum),
    kAngMom = CHIP_MOTION_FIELD(m_vAngMomentum),
    kStep = CHIP_MOTION_FIELD(m_vStepImpulse),
    kStepAng = CHIP_MOTION_FIELD(m_vStepAngImpulse),
    kVel = CHIP_MOTION_FIELD(m_vVel),
    kPrevVel = CHIP_MOTION_FIELD(m_vPrevVel),
    kAngVel = CHIP_MOTION_FIELD(m_vAngVel),
    kMass = CHIP_MOTION_FIELD(m_fMass),
    kInvMass = CHIP_MOTION_FIELD(m_fInvMass),
    kInertia = CHIP_MOTION_FIELD(m_mInertia),
    kBodyInertia = CHIP_MOTION_FIELD(m_mBodyInertia),
    kInv = CHIP_MOTION_FIELD(m_mInvInertia),
    kBodyInv = CHIP_MOTION_FIELD(m_mBodyInvInertia),
    kWorld = CHIP_MOTION_FIELD(m_mWorld), // written by the last integration of a substep
    kBlock = kMotionFloats,
    kFields = kBlock,
};
// The momenta and step impulses, one run (the solver saves them before a round).
constexpr int kMomentaFields = kStepAng + 3 - kMom;
static_assert(kAngMom == kMom + 3 && kStep == kMom + 6 && kStepAng == kMom + 9, "the momenta are one run");

// What an integration does with a slot: nothing (cowls, empty slots), stop it (fixed chips), move it.
enum Mode : int32_t { kSkip = 0, kStopped = 1, kMoving = 2 };

// Joint kinds the waves solve; fixed followers are run one by one.
enum Wave : int32_t { kWaveHinge = 0, kWaveAxle = 1 };
// Waves of this many joints or fewer (the links of long chains) are solved a joint at a time on
// one-lane vectors: a vector of joints would mostly carry empty lanes.
constexpr int kJointsOneByOne = 2;
// The floats of such a hinge's terms made before the round: fourteen vectors of four, padded.
constexpr int kOneTermFloats = 64;

struct Item {
    CChip* parent;
    CChip* child;
    CJoint* joint;
    int32_t kind;
    int32_t topIndex; // world index of the tree's top
    int32_t wave;     // -1 for fixed followers
    int32_t place;    // in the wave order
    // The child's stress (kept here while the rounds run for a fixed follower, by place for the
    // others: Joints::Stress); the joint's break limit; whether the joint tires (hinges of
    // children that are not axles).
    float stress;
    float limit;
    bool tires;
};

struct Batch {
    int32_t begin, end, kind;
};

// The moving state in groups of sixteen slots: a group holds every field of its slots, each
// field's sixteen values in a row, so that a chip's fields lie close together and a group's
// field is one load.
struct State {
    static constexpr int kGroups = kSlots / kLanes;
    alignas(64) float data[kGroups][kFields][kLanes];
    alignas(64) int32_t mode[kSlots];
    CChip* chip[kSlots];
    int32_t count = 0; // slots in use, whole groups
    alignas(64) float saved[kGroups][kMomentaFields][kLanes];
    // The integrations' SpinSquare(spinDt), kept while their length stays.
    float spinDt = 0.0f;
    float spinSquare = __builtin_nanf("");

    float& At(int f, int slot) { return data[slot / kLanes][f][slot % kLanes]; }
    float At(int f, int slot) const { return data[slot / kLanes][f][slot % kLanes]; }
    // The field's values from slot g to the end of its group.
    float* Group(int f, int g) { return &data[g / kLanes][f][g % kLanes]; }
    const float* Group(int f, int g) const { return &data[g / kLanes][f][g % kLanes]; }
    // Where a slot's value of field 0 lies from the start of the data, in floats.
    static int32_t Offset(int slot) { return slot / kLanes * kFields * kLanes + slot % kLanes; }
};

// The joints of a substep: a tree's joints in its solving order, the trees by their tops' world
// index (each round visits them in the world's shuffled order of tops), and their waves. The slots
// and waves depend on the trees and the joint order flag alone, so they hold for every substep
// of a frame until a joint breaks.
struct Joints {
    Item seq[kMaxChips];
    int32_t nSeq = 0;
    int32_t treeBegin[kMaxChips], treeEnd[kMaxChips]; // world index of a top -> its items
    int32_t seqPlace[kMaxChips]; // each item's place in the wave order; -1 for fixed followers
    // By place in the wave order, for the axles' and hinges' draws in the solving order: how the
    // shared sequence's state before a round's draws turns into the state its draw is made from.
    alignas(64) uint32_t drawA[kPlaces], drawC[kPlaces];
    int32_t nDraws = 0;
    int32_t followers[kMaxChips]; // the fixed followers in the solving order
    int32_t nFollowers = 0;
    int32_t orderPos[kMaxChips]; // world index -> place in the solving order, made where a joint breaks
    int32_t lastWave[kMaxChips];
    int32_t waveOrder[kMaxChips]; // place in the wave order -> item
    Batch batches[2 * kMaxChips];
    int32_t nBatches = 0;
    float savedStress[kMaxChips];

    // By place in the wave order, one group past the end for the last lanes.
    alignas(64) int32_t parent[kPlaces], child[kPlaces], flip[kPlaces];
    alignas(64) float pp[3][kPlaces], cp[3][kPlaces], axis[3][kPlaces], ref[3][kPlaces], target[3][kPlaces];
    // The axis points: the parent's and the child's joint point less and plus the axis.
    alignas(64) float ppMinus[3][kPlaces], ppPlus[3][kPlaces], cpMinus[3][kPlaces], cpPlus[3][kPlaces];
    alignas(64) float spring[kPlaces], damper[kPlaces], brake[kPlaces];
    alignas(64) float roundStress[kPlaces]; // each joint's stress of this round (by kind, unsmoothed)
    // The smoothed stress of the joints in waves, their break limits and whether they tire (the
    // fixed followers keep theirs in their items), so that a round smooths them row by row.
    alignas(64) float stress[kPlaces], limit[kPlaces];
    alignas(64) uint8_t tires[kPlaces];
    // How many places from each one on have parents and children in runs of slots (each slot the
    // one after the place before's); the wave order's last place counts 1.
    alignas(64) int32_t runFrom[kPlaces];
    // Made for each round where the hinges' slots are runs: the terms of their turning impulses
    // that the round's momenta do not change (lanes::HingeTurnTerms), and on the way there the
    // hinges' angle terms and arc cosines.
    alignas(64) float turnAlong[3][kPlaces], turnSpring[3][kPlaces];
    alignas(64) float cosine[kPlaces], arc[kPlaces], share[kPlaces];
    alignas(64) int32_t negate[kPlaces];
    // The hinges of the waves solved a joint at a time (their places in the wave order), and each
    // one's terms that the round's momenta do not change, made for each round before the waves
    // run (lanes::HingeTurnTerms and AxisTerms, vectors of four floats): a place's index there.
    int32_t nOneByOne = 0;
    alignas(64) int32_t oneByOne[kPlaces];
    int32_t oneIndex[kPlaces];
    alignas(64) float oneTerms[kMaxChips][kOneTermFloats];

    // The slots the waves were made for (the state's chips and count are set from them), and
    // whether the waves are taken.
    int32_t slotOf[kMaxChips]; // world index -> slot
    CChip* chip[kSlots];
    int32_t count = 0;
    int32_t oneRunStart = 0; // the first group of the run of the one-at-a-time hinges' children
    bool useWaves = false;
    // Made for this frame's substeps since the world's last detach; one plan for each joint order.
    bool madeThisFrame = false;
    uint32_t detaches = 0;
    // The trees the plan was made for, whole (every joint listed and taken): the world's chips
    // in order, which of them were tops and how many joints held a child. A later frame with the
    // same trees keeps the plan and reads only the joints' settings again.
    bool trees = false;
    int32_t nChips = 0;
    int32_t attached = 0;
    CChip* chips[kMaxChips];
    bool wasTop[kMaxChips];

    // The places in the wave order in use.
    int Places() const { return nBatches > 0 ? batches[nBatches - 1].end : 0; }
    // Where the item's smoothed stress is kept while the rounds run.
    float& Stress(Item& it) { return it.wave >= 0 ? stress[it.place] : it.stress; }
    float Stress(const Item& it) const { return it.wave >= 0 ? stress[it.place] : it.stress; }
};

// The lane kernels of one instruction set, built from the same sources for each (plain, AVX2,
// AVX-512) and chosen once, at start-up, for the widest the processor runs (CWideSolver::UseSet
// narrows the choice for tests). Every set gives the same bits.
struct Kernels {
    // The turning terms of the hinges of the wave order's places [begin, end) that lie in runs of
    // slots, for a round of length dt; the hinges or axles of such places.
    void (*prepareHinges)(const State& s, Joints& j, int begin, int end, float dt);
    // The terms of the hinges solved a joint at a time (Joints::oneByOne) for a round of length dt.
    void (*prepareOneByOne)(const State& s, Joints& j, float dt);
    void (*hinges)(State& s, Joints& j, int begin, int end, float dt);
    void (*axles)(State& s, Joints& j, int begin, int end, float dt);
    // The integration of every slot in use (last: the substep's last, which alone writes the
    // velocities before, and the world matrices where world); the chips' state read into the
    // slots and written back (what the rounds changed: the momenta, what the integrations made
    // once integrated, and what the substep's last made once substep, its world matrices where
    // world); the moving slots' transposed turn made from their turn.
    void (*integrate)(State& s, float dt, bool last, bool world);
    void (*load)(State& s);
    void (*transposeTurns)(State& s);
    void (*store)(const State& s, bool integrated, bool substep, bool world);
    // The g_nJointIterations integrations of dt of a world without joints, read from the chips
    // and written back to them: a load, the integrations (the last making the world matrices
    // where world) and a store.
    void (*integrateFree)(State& s, float dt, bool world);
    // CWorld::ResolveContacts of n chips whose contacts are all with the land (restitution
    // landE): their push-outs, then their responses.
    void (*resolveLandContacts)(CChip* const* chips, int n, float landE);
    // ApplyFluidForces of n plates in the air (PlateInAir).
    void (*platesInAir)(CChip* const* chips, int n);
    // CLand::NearestFaces.
    void (*nearestFaces)(const CLand& land, const CVector3* points, int32_t count, const CVector3& s, float* depth,
                         int32_t* face, int32_t owner);
    // CLand::PlacedPointFaces.
    uint64_t (*placedPointFaces)(const CLand& land, const CMatrix4& m, const CVector3* local, int32_t count,
                                 const CVector3& s, int32_t owner, CLandPointHits& out);
    // The same for the chip's active points swept by s (its slot the owner), each point that
    // meets a face appended to the chip's contacts with the other chip, in order, up to the cap;
    // whether any met one.
    bool (*placedPointContacts)(const CLand& land, CChip& chip, const CVector3& s, CChip* other);
    // The one-chip rules on one lane: CWorld::SolvePointJoint; the axle and the hinge solves, the
    // axis points' order drawn (plusFirst) and the hinge's gains given; CChip::RefreshWorldInertia;
    // CChip::Integrate's motion of a chip that moves, up to its world inertia.
    float (*pointJoint)(CChip& parent, const CVector3& parentPoint, CChip& child, const CVector3& childPoint, float dt);
    float (*axleJoint)(CChip& parent, const CJoint& joint, float dt, bool plusFirst);
    float (*hingeJoint)(CChip& parent, const CJoint& joint, float spring, float damper, float dt, bool plusFirst);
    void (*worldInertia)(CChip& chip);
    void (*move)(CChip& chip, float dt);
};
extern const Kernels kPlainKernels, kAvx2Kernels, kAvx512Kernels;

// How many chips the step hands to the contact and air kernels at once.
constexpr int kChipsAtOnce = 16;

// The chosen set's kernels.
extern const Kernels* g_pChosen;
inline const Kernels& Chosen() { return *g_pChosen; }

} // namespace world::wide
