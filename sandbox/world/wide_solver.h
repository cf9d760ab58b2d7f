#pragma once
// The joint rounds and integrations of a substep for many chips at once. The chips' moving state
// is laid out field by field, and each lane of a wide vector does one joint's or one chip's scalar
// operations in their order, so the results are those of the one-at-a-time solvers, bit for bit.
// Joints are solved in waves: a joint waits for the ones before it in the solving order that
// share a chip with it, and the joints of one wave share none.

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
    void Store();
    // The joints of every tree, their waves and wave order; false when one is not taken.
    bool BuildJoints(CWorld& w);
    void AssignSlots(CWorld& w);
    void BuildWaves();
    // The plan of this substep's joint order: kept from an earlier substep of the frame while no
    // joint was detached, otherwise made; the state's slots set to it. False when not taken.
    bool Plan(CWorld& w);
    // The current plan made again for the slots in use (a joint broke).
    void Replan(CWorld& w);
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
