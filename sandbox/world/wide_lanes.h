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

// The fields of the moving state, one row of slots each.
enum Field {
    kPos = 0,
    kVel = 3,
    kPrevVel = 6,
    kAngVel = 9,
    kPrevAngVel = 12,
    kMom = 15,
    kAngMom = 18,
    kStep = 21,
    kStepAng = 24,
    kQuat = 27,
    kRot = 31,
    kInv = 40,
    kInertia = 49,
    kBodyInv = 58,
    kBodyInertia = 67,
    kMass = 76,
    kInvMass = 77,
    kWorld = 78, // 4 x 4, written by the last integration of a substep
    kFields = 94,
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
    int32_t top;  // place in the solving order of the tree's top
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
    int32_t slotOf[kMaxChips]; // world index -> slot
    int32_t count = 0;         // slots in use, whole groups
    alignas(64) float saved[kGroups][kMomentaFields][kLanes];

    float& At(int f, int slot) { return data[slot / kLanes][f][slot % kLanes]; }
    float At(int f, int slot) const { return data[slot / kLanes][f][slot % kLanes]; }
    // The field's values from slot g to the end of its group.
    float* Group(int f, int g) { return &data[g / kLanes][f][g % kLanes]; }
    const float* Group(int f, int g) const { return &data[g / kLanes][f][g % kLanes]; }
    // Where a slot's value of field 0 lies from the start of the data, in floats.
    static int32_t Offset(int slot) { return slot / kLanes * kFields * kLanes + slot % kLanes; }
};

struct Joints {
    Item seq[kMaxChips]; // in the solving order
    int32_t nSeq = 0;
    int32_t orderPos[kMaxChips]; // world index -> place in the solving order
    int32_t lastWave[kMaxChips];
    int32_t waveOrder[kMaxChips]; // place in the wave order -> item
    Batch batches[2 * kMaxChips];
    int32_t nBatches = 0;
    float savedStress[kMaxChips];

    // By place in the wave order, one group past the end for the last lanes.
    alignas(64) int32_t parent[kSlots], child[kSlots], flip[kSlots];
    alignas(64) float pp[3][kSlots], cp[3][kSlots], axis[3][kSlots], ref[3][kSlots], target[3][kSlots];
    alignas(64) float spring[kSlots], damper[kSlots], brake[kSlots], s[kSlots];
};

// The lane kernels: the hinges or axles of the wave order's places [begin, end), and the
// integration of every slot in use.
#define WIDE_KERNELS(isa)                                                                   \
    namespace isa {                                                                         \
    void SolveHinges(State& s, Joints& j, int begin, int end, float dt);                    \
    void SolveAxles(State& s, Joints& j, int begin, int end, float dt);                     \
    void IntegrateSlots(State& s, float dt, bool world);                                    \
    }
WIDE_KERNELS(base)
WIDE_KERNELS(avx2)
WIDE_KERNELS(avx512)
#undef WIDE_KERNELS

} // namespace world::wide
