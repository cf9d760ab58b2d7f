#pragma once
// The joint rounds and integrations of a substep for many chips at once.
//
// Slots. Every chip of the world gets a slot; the moving state of sixteen slots (position to
// world matrix, the chip's own layout) is kept field by field in one group, so that a field of
// many chips is one vector load. The wide waves come first, in order: a wave's joints go in the
// order of their children's slots (a chain's link in the lane of the link before it), and its
// new children, then its new parents take runs of slots that start a group, so that the links
// of chains read runs. Then the children of the hinges solved a joint at a time that no wide
// wave placed take one run, in the wave order, as long as the chips left over fill the slots
// those runs skipped; those chips come last, there and after.
//
// Trees and waves. Each tree's joints are listed in the one-chip solvers' order (children's
// subtrees before their joint). A joint goes in the wave after the latest one that touched
// either of its chips, so the joints of one wave share no chip and may be solved side by side;
// within a wave the hinges come before the axles. Fixed followers (cowls) are not in waves:
// they are run one by one after each round.
//
// The two plans. The waves depend only on the trees and on the world's joint order flag, which
// flips every substep: one plan is kept for each flag value and used again for the frame's
// substeps until a joint is detached, when it is made again. A later frame keeps it while the
// trees are the same (the same chips, tops and joints), and reads the joints' settings again.
//
// A round. The draws that pick each axle's and hinge's point order are taken in the solving
// order (the tops in the world's shuffled order, each tree's joints in its order), as the
// one-chip solvers take them. The waves then run in order; a joint reads its two chips' slots
// as runs where they lie in runs and by gathers elsewhere, and writes their momenta back the
// same way. Stress and breaks follow in the solving order.
//
// Integration. After each round every slot in use is integrated in lanes by the rules of
// chip_rules.h; the last integration of the substep also makes the world matrices. The slots
// are read from the chips before the first round and written back after the last. A world
// without joints has rounds of integrations alone: each group is read, integrated for every
// round and written back in one go.
//
// The fallback. When a break cuts off a child that the round would reach again as a top, the
// round is undone (momenta, stress and draws) and solved one joint at a time on the chips; the
// plan is then made again. Worlds whose joints the waves do not take (see Run) go one joint at
// a time throughout.
//
// Instruction sets. The kernels (wide_lanes.h) are built from the same sources for plain
// x86-64, AVX2 and AVX-512, and the widest the processor runs is chosen once, at start-up; a
// wave narrower than that set's vectors goes to the narrowest set whose vectors hold it, and a
// wave of one or two joints (the links of a long chain) is solved a joint at a time on the
// chosen set's one-lane vectors. The one-chip solvers' joint and motion rules on one lane are
// built into the same kernels, so they take the chosen set too.
//
// Equal bits. Every lane does the scalar operations of the one-chip solvers in their order
// (the build turns off fused multiply-add, and square roots are correctly rounded), so every
// instruction set gives the same bits as the one-chip path. The wide solver tests compare each
// set with the one-chip path chip by chip; the generated scenes compare frame hashes, natively
// and under emulated processors without AVX-512 and without AVX.

#include <cstdint>
#include <memory>

namespace world {

class CWorld;

namespace wide {
struct State;
struct Joints;
} // namespace wide

class CWideSolver {
public:
    CWideSolver();
    ~CWideSolver();
    CWideSolver(const CWideSolver&) = delete;
    CWideSolver& operator=(const CWideSolver&) = delete;

    // The instruction sets the lane kernels are built for. The solver uses the widest the
    // processor runs; UseSet narrows it (tests run every set), at most to the widest.
    enum ESet { kAnySet = 0, kAvx2 = 1, kAvx512 = 2 };
    static ESet Widest();
    static void UseSet(ESet set);

    // The joint rounds and integrations of a substep of length n, as CWorld::SolveAndIntegrate;
    // false, with nothing done, when a joint is of a kind the waves do not take (only axles and
    // hinges between chips that are not cowls, and fixed followers of cowls) or the joints come
    // in waves too narrow to pay.
    bool Run(CWorld& w, float n);

private:
    void Load();
    // world: the world matrices the substep's last integration made go back too.
    void Store(bool world);
    // The joints of every tree, their waves and wave order; false when one is not taken.
    bool BuildJoints(CWorld& w);
    void AssignSlots(CWorld& w);
    void BuildWaves();
    // The plan of this substep's joint order: kept from an earlier substep of the frame while no
    // joint was detached, otherwise made; the state's slots set to it. False when not taken.
    bool Plan(CWorld& w);
    // The current plan made again for the slots in use (a joint broke).
    void Replan(CWorld& w);
    // Whether the world's trees are those the current plan was made for (its items then take
    // their joints' limits again).
    bool SameTrees(const CWorld& w);
    // The slots of the current plan given to the state.
    void UseSlots();
    // The current plan's items in this substep's solving order.
    void ListSolvingOrder(CWorld& w);
    // Writes the stress the joint rounds keep back to the chips.
    void KeepStress();
    // One round of joint solving; false when a break asks for the round to be solved one joint
    // at a time (a cut-off child that the round reaches again as a top).
    bool SolveRound(CWorld& w, float dt);

    std::unique_ptr<wide::State> m_pState;
    std::unique_ptr<wide::Joints[]> m_pPlans; // one for each joint order
    wide::Joints* m_pJoints = nullptr;        // this substep's
    int m_nIntegrated = 0;
    int m_nLastSubstep = -1;
};

} // namespace world
