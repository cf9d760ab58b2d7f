#pragma once
// The wide solver's own records: the chips' moving state field by field, the joints of a
// substep in the solving order and in waves, and the lane kernels that work on them. The
// kernels are built once for each instruction set the solver may choose at run time.

#include <cstdint>

#include "world/world.h"

namespace world::wide {

constexpr int kLanes = 16;
constexpr int kSlots = kMaxChips + kLanes; // one padded group past the last chip

typedef float W __attribute__((vector_size(64)));
typedef int32_t WI __attribute__((vector_size(64)));

// The fields of the moving state, one row of slots each: the chip's own layout from its
// position to its world matrix (kBlock floats), so that a chip's state is read and written as
// one run. Matrices of 4 x 4 (the turn, its transpose, the world matrix) by rows of four.
enum Field {
    kPos = 0,
    kPrevPos = 3,
    kRot = 6,
    kRotT = 22,
    kQuat = 38,
    kMom = 42,
    kAngMom = 45,
    kStep = 48,
    kStepAng = 51,
    kVel = 54,
    kPrevVel = 57,
    kAngVel = 60,
    kPrevAngVel = 63,
    kMass = 72,
    kInvMass = 73,
    kInertia = 74,
    kBodyInertia = 83,
    kInv = 92,
    kBodyInv = 101,
    kWorld = 110, // written by the last integration of a substep
    kBlock = 126,
    kFields = kBlock,
};
constexpr int kMomentaFields = 12; // kMom .. kStepAng

// What an integration does with a slot: nothing (cowls, empty slots), stop it (fixed chips), move it.
enum Mode : int32_t { kSkip = 0, kStopped = 1, kMoving = 2 };

// Joint kinds the waves solve; fixed followers are run one by one.
enum Wave : int32_t { kWaveHinge = 0, kWaveAxle = 1 };

struct Item {
    CChip* parent;
    CChip* child;
    CJoint* joint;
    int32_t kind;
    int32_t top;  // world index of the tree's top
    int32_t wave; // -1 for fixed followers
    int32_t at;   // place in the wave order
    // The child's stress, kept here while the rounds run; the joint's break limit; whether the
    // joint tires (hinges of children that are not axles).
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

    float& At(int f, int slot) { return data[slot / kLanes][f][slot % kLanes]; }
    float At(int f, int slot) const { return data[slot / kLanes][f][slot % kLanes]; }
    // The field's values from slot g to the end of its group.
    float* Group(int f, int g) { return &data[g / kLanes][f][g % kLanes]; }
    const float* Group(int f, int g) const { return &data[g / kLanes][f][g % kLanes]; }
    // Where a slot's value of field 0 lies from the start of the data, in floats.
    static int32_t Offset(int slot) { return slot / kLanes * kFields * kLanes + slot % kLanes; }
};

// The joints of a substep: a tree's joints in its solving order, the trees by their tops' world
// index (the shuffled order of the tops is taken as the rounds go), and their waves. The slots
// and waves depend on the trees and the joint order flag alone, so they hold for every substep
// of a frame until a joint breaks.
struct Joints {
    Item seq[kMaxChips];
    int32_t nSeq = 0;
    int32_t treeBegin[kMaxChips], treeEnd[kMaxChips]; // world index of a top -> its items
    int32_t solving[kMaxChips];  // the items in this substep's solving order
    int32_t drawTo[kMaxChips];   // the places in the wave order of the axles and hinges, in the solving order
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
    alignas(64) int32_t parent[kSlots], child[kSlots], flip[kSlots];
    alignas(64) float pp[3][kSlots], cp[3][kSlots], axis[3][kSlots], ref[3][kSlots], target[3][kSlots];
    alignas(64) float spring[kSlots], damper[kSlots], brake[kSlots], s[kSlots];
    // Made for each round where the hinges' slots are runs: the angles and the springs' shares of
    // the two chips' inertias.
    alignas(64) float angle[kSlots], share[kSlots];

    // The slots the waves were made for (the state's chips and count are set from them), and
    // whether the waves are taken.
    int32_t slotOf[kMaxChips]; // world index -> slot
    CChip* chip[kSlots];
    int32_t count = 0;
    bool takes = false;
    // Made for this frame's substeps since the world's last detach; one plan for each joint order.
    bool current = false;
    uint32_t detaches = 0;
};

// The lane kernels: the angles and spring shares of the hinges of the wave order's places
// [begin, end) that lie in runs of slots, the hinges or axles of such places, the integration of
// every slot in use, the chips' state read into the slots and written back, and the moving
// slots' transposed turn made from their turn.
#define WIDE_KERNELS(isa)                                                                   \
    namespace isa {                                                                         \
    void PrepareHinges(const State& s, Joints& j, int begin, int end);                      \
    void SolveHinges(State& s, Joints& j, int begin, int end, float dt);                    \
    void SolveAxles(State& s, Joints& j, int begin, int end, float dt);                     \
    void IntegrateSlots(State& s, float dt, bool world);                                    \
    void LoadSlots(State& s);                                                               \
    void TransposeTurns(State& s);                                                          \
    void StoreSlots(const State& s);                                                        \
    }
WIDE_KERNELS(base)
WIDE_KERNELS(avx2)
WIDE_KERNELS(avx512)
#undef WIDE_KERNELS

} // namespace world::wide
