// The lane kernels of the step, built once per instruction set: the file that includes this one
// names the set (WORLD_LANE_SET, WORLD_LANE_WIDTH and its table, WORLD_LANE_KERNELS) and is built
// with its flags. Every lane
// does the scalar operations of the one-chip solvers in their order, so every set gives the
// same bits. Only the lane toolkit, plain arithmetic and out-of-line calls here and in the files
// it includes: an inline function of a shared header built for a wider set could stand in for
// everybody's copy (check with nm that a kernel build defines no weak symbols but its own).

#include <cstring>

#include "world/chip_rules.h"
#include "world/joint_rules.h"
#include "world/lane_math.h"
#include "world/wide_lanes.h"

#define WIDE_INLINE LANE_INLINE

namespace world::wide::WORLD_LANE_SET {

// Lanes of the set's own width (a wider vector than the set has would be split, and its masks
// taken lane by lane).
constexpr int kVec = WORLD_LANE_WIDTH;
static_assert(kLanes % kVec == 0, "a group holds whole vectors");
// Points side by side in the land kernels: eight lanes where the set has them (sixteen ran
// slower: a plate's nine points are eight and one). The contact and air kernels take sixteen
// chips where the set has them.
constexpr int kSideBySide = kVec < 8 ? kVec : 8;
typedef float W __attribute__((vector_size(4 * kVec)));
typedef int32_t WI __attribute__((vector_size(4 * kVec)));

using namespace lanes;
typedef Vec3<W> W3;
typedef Mat3<W> M3;

// ---- slots in lanes ----

// The lanes below n set.
WIDE_INLINE WI LanesBelow(int n)
{
    WI lane;
    for (int l = 0; l < kVec; ++l) lane[l] = l;
    return lane < n;
}

// Bit l set where lane l of the mask is.
WIDE_INLINE uint32_t LaneBits(WI m)
{
#if defined(__AVX512F__)
    if constexpr (kVec == 16) {
        __m512i x;
        std::memcpy(&x, &m, sizeof x);
        return _mm512_test_epi32_mask(x, x);
    }
#endif
#if defined(__AVX__)
    if constexpr (kVec == 8) {
        __m256 x;
        std::memcpy(&x, &m, sizeof x);
        return static_cast<uint32_t>(_mm256_movemask_ps(x));
    }
#endif
#if defined(__SSE__)
    if constexpr (kVec == 4) {
        __m128 x;
        std::memcpy(&x, &m, sizeof x);
        return static_cast<uint32_t>(_mm_movemask_ps(x));
    }
#endif
    uint32_t bits = 0;
    for (int l = 0; l < kVec; ++l) bits |= m[l] ? 1u << l : 0u;
    return bits;
}

// The slots of a group: a run of the set's width in one group of the state, or the first n slots
// of one (the rest are read with them and written back as they were).
struct RunLanes {
    int32_t first;
    int32_t n = kVec;

    // Whether the n slots are such a run.
    static WIDE_INLINE bool Of(const int32_t* s, int n)
    {
        if (s[0] % kVec != 0) return false;
        for (int l = 1; l < n; ++l)
            if (s[l] != s[0] + l) return false;
        return true;
    }
    WIDE_INLINE W Get(const State& st, int f) const { return Load<W>(st.Group(f, first)); }
    WIDE_INLINE void Put(State& st, int f, W v) const
    {
        float* row = st.Group(f, first);
        Store(row, n == kVec ? v : Select(LanesBelow(n), v, Load<W>(row)));
    }
};

// Any slots of a group, fewer than the set's width included.
struct AnyLanes {
    int32_t n;
    alignas(64) int32_t offsets[kVec]; // State::Offset of each lane's slot; spare lanes repeat the first

    WIDE_INLINE AnyLanes(const int32_t* s, int32_t count) : n(count)
    {
        for (int l = 0; l < kVec; ++l) offsets[l] = State::Offset(s[l < n ? l : 0]);
    }
    WIDE_INLINE W Get(const State& st, int f) const
    {
        W v;
        const float* base = &st.data[0][f][0];
        if (n <= 4) {
            // A few lanes (a narrow wave) are read one by one: a gather costs as much as sixteen.
            v = W{};
            v[0] = base[offsets[0]];
            if (n > 1) v[1] = base[offsets[1]];
            if (n > 2) v[2] = base[offsets[2]];
            if (n > 3) v[3] = base[offsets[3]];
            return v;
        }
        return Gather<W>(base, offsets);
    }
    WIDE_INLINE void Put(State& st, int f, W v) const
    {
        float* base = &st.data[0][f][0];
        if (n <= 4) {
            base[offsets[0]] = v[0];
            if (n > 1) base[offsets[1]] = v[1];
            if (n > 2) base[offsets[2]] = v[2];
            if (n > 3) base[offsets[3]] = v[3];
            return;
        }
        Scatter(base, offsets, v, n);
    }
};

// What is read after this is read from memory again, not kept from before in registers: where
// more values would be alive than there are registers, they would be stored aside and read back.
WIDE_INLINE void ReadAgain() { asm volatile("" ::: "memory"); }

// A row of the set's width.
WIDE_INLINE W Run(const float* row) { return Load<W>(row); }
WIDE_INLINE W3 Run3(const float (*rows)[kPlaces], int at) { return {Run(rows[0] + at), Run(rows[1] + at), Run(rows[2] + at)}; }

// The lanes of keep written, the others left as they are (every lane: all set).
WIDE_INLINE void PutKept(float* row, WI keep, bool all, W v) { Store(row, all ? v : Select(keep, v, Run(row))); }

// A field's three values, or 3 x 3 (in rows of rowLength), in the lanes l of the state.
template <class L>
WIDE_INLINE W3 Get3(const State& s, const L& l, int f) { return {l.Get(s, f), l.Get(s, f + 1), l.Get(s, f + 2)}; }
template <class L>
WIDE_INLINE M3 GetM(const State& s, const L& l, int f, int rowLength = 3)
{
    M3 m;
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = l.Get(s, f + rowLength * (i / 3) + i % 3);
    return m;
}
template <class L>
WIDE_INLINE void Put3(State& s, const L& l, int f, const W3& v) { l.Put(s, f, v.x); l.Put(s, f + 1, v.y); l.Put(s, f + 2, v.z); }

// A jointed chip's state in lanes: read for a joint, its momenta written back.
struct Body : JointBody<W> {
    template <class L>
    WIDE_INLINE Body(const State& s, const L& l)
    {
        pos = Get3(s, l, kPos);
        vel = Get3(s, l, kVel);
        angVel = Get3(s, l, kAngVel);
        mom = Get3(s, l, kMom);
        angMom = Get3(s, l, kAngMom);
        step = Get3(s, l, kStep);
        stepAng = Get3(s, l, kStepAng);
        rot = GetM(s, l, kRot, 4);
        inv = GetM(s, l, kInv);
        invMass = l.Get(s, kInvMass);
    }
    template <class L>
    WIDE_INLINE void Put(State& s, const L& l) const
    {
        Put3(s, l, kMom, mom);
        Put3(s, l, kAngMom, angMom);
        Put3(s, l, kStep, step);
        Put3(s, l, kStepAng, stepAng);
    }
};

// A jointed chip in a run of slots, read where the joint rules read it: its momenta and step
// impulses are changed in the state itself, the only fields a joint changes (fewer values are
// then alive at once than a body read whole holds). All: the run fills the vector; otherwise
// only its first n lanes are written.
template <bool All>
struct RunBody {
    float* at; // the run's field 0
    WI keep;

    WIDE_INLINE RunBody(State& s, const RunLanes& l)
        : at(s.data[static_cast<uint32_t>(l.first) / kLanes][0] + static_cast<uint32_t>(l.first) % kLanes), keep(LanesBelow(l.n))
    {
    }
    WIDE_INLINE W Get(int f) const { return Load<W>(at + f * kLanes); }
    WIDE_INLINE W3 Get3(int f) const { return {Get(f), Get(f + 1), Get(f + 2)}; }
    WIDE_INLINE void Put(int f, W v) { Store(at + f * kLanes, All ? v : Select(keep, v, Get(f))); }
    WIDE_INLINE void Put3(int f, const W3& v)
    {
        Put(f, v.x);
        Put(f + 1, v.y);
        Put(f + 2, v.z);
    }

    WIDE_INLINE W3 Pos() const { return Get3(kPos); }
    WIDE_INLINE W3 Vel() const { return Get3(kVel); }
    WIDE_INLINE W3 AngVel() const { return Get3(kAngVel); }
    WIDE_INLINE M3 Rot() const
    {
        M3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = Get(kRot + 4 * (i / 3) + i % 3);
        return m;
    }
    WIDE_INLINE M3 Inv() const
    {
        M3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = Get(kInv + i);
        return m;
    }
    WIDE_INLINE W InvMass() const { return Get(kInvMass); }
    WIDE_INLINE W3 Mom() const { return Get3(kMom); }
    WIDE_INLINE W3 AngMom() const { return Get3(kAngMom); }
    WIDE_INLINE void SetAngMom(const W3& v) { Put3(kAngMom, v); }
    WIDE_INLINE void Changed() const { ReadAgain(); }
    WIDE_INLINE void Apply(const W3& j, const W3& r)
    {
        Momenta<W> m{Mom(), AngMom(), Get3(kStep), Get3(kStepAng)};
        m.Apply(j, r);
        Put3(kMom, m.mom);
        Put3(kAngMom, m.angMom);
        Put3(kStep, m.step);
        Put3(kStepAng, m.stepAng);
    }
};

// The turning impulse, then the two axis points in each lane's drawn order.
template <class B>
WIDE_INLINE W TurnAndAxisPoints(float dt, B& p, B& c, const W3& turn, const Joints& j, int g)
{
    // Each pair read where it is solved.
    return TurnAndPointPairs(dt, p, c, turn, [&j, g](int k) {
        WI flip;
        std::memcpy(&flip, j.flip + g, sizeof flip);
        const WI plusFirst = flip != 0;
        return AxisPointPair<W>{OrderedAxisPointOf(k, Run3(j.ppMinus, g), Run3(j.ppPlus, g), plusFirst),
                                OrderedAxisPointOf(k, Run3(j.cpMinus, g), Run3(j.cpPlus, g), plusFirst)};
    });
}

template <class L>
WIDE_INLINE HingeTerms<W> AngleTerms(const State& s, const Joints& j, int g, const L& pl, const L& cl, const M3& prot,
                                     const M3& crot)
{
    return lanes::AngleTerms(Run3(j.axis, g), Run3(j.ref, g), Run3(j.target, g), prot, crot, GetM(s, pl, kInertia),
                             GetM(s, cl, kInertia), pl.Get(s, kMass), cl.Get(s, kMass));
}

// The arc cosines of the first n lanes' hinges where HingeError takes them. A hinge whose spring
// is 0 takes none: its spring's impulse keeps only the error's sign, or its NaN, which any
// positive angle in its place keeps too. Nor does a cosine of exactly 1 (a hinge at rest at its
// angle): its arc cosine is +0 in every library. AngleErrors: the angle errors of the first n
// lanes' hinges from their terms (the others' are 0), as HingeError gives them.
// ArcsBeforeCalls: the arcs of the lanes that take no call (the others' 0), and the bits of the
// lanes that take one.
struct ArcLanes {
    W arc;
    uint32_t called;
};
WIDE_INLINE ArcLanes ArcsBeforeCalls(W c, W spring, int n)
{
    const WI wanted = LanesBelow(n) & ~(c < -1.0f) & ~(c > 1.0f), sprung = spring != 0.0f;
    return {Select(wanted & ~sprung, Select(c == c, Splat<W>(1.0f), c), W{}), LaneBits(wanted & sprung & (c != 1.0f))};
}
WIDE_INLINE void Arcs(const float* cosine, const float* spring, float* arc, int n)
{
    const ArcLanes a = ArcsBeforeCalls(Load<W>(cosine), Load<W>(spring), n);
    Store(arc, a.arc);
    for (uint32_t taken = a.called; taken != 0; taken &= taken - 1) {
        const int l = __builtin_ctz(taken);
        arc[l] = __builtin_acosf(cosine[l]);
    }
}
WIDE_INLINE W AngleErrors(const HingeTerms<W>& h, const float* spring, int n)
{
    alignas(64) float cosine[kVec], arc[kVec];
    std::memcpy(cosine, &h.cosine, sizeof cosine);
    for (int l = 0; l < kVec; ++l) arc[l] = 0.0f;
    Arcs(cosine, spring, arc, n);
    return Select(LanesBelow(n), HingeErrors(h.cosine, h.negate, Load<W>(arc)), W{});
}

// Whether both ends of the n joints from place g of the wave order lie in runs of slots.
WIDE_INLINE bool InRuns(const Joints& j, int g, int n)
{
    return j.parent[g] % kVec == 0 && j.child[g] % kVec == 0 && j.runFrom[g] >= n;
}

// The turning terms of the hinges of places [begin, end) in runs of slots, made for the round
// before its hinges are solved (a round changes no turn or inertia). The angle terms and the
// parent's turned axis are made first; a group whose arc cosines need no call makes its terms
// from them at once, the others keep them in the joints' rows, take the arc cosines with no
// vectors alive, then make the terms. Gathered groups make theirs as they are solved. The
// groups are those this set solves, so the set that solves a wave prepares it.
void PrepareHinges(const State& s, Joints& j, int begin, int end, float dt)
{
    auto lanes = [&](int g) { return end - g < kVec ? end - g : kVec; };
    int32_t called[kPlaces / kVec + 1]; // the groups that call for arc cosines
    int nCalled = 0;
    for (int g = begin; g < end; g += kVec) {
        const int n = lanes(g);
        if (!InRuns(j, g, n)) continue;
        const RunLanes pl{j.parent[g], n}, cl{j.child[g], n};
        const M3 prot = GetM(s, pl, kRot, 4);
        const HingeTerms<W> h = AngleTerms(s, j, g, pl, cl, prot, GetM(s, cl, kRot, 4));
        const W3 ap = Transform(Run3(j.axis, g), prot);
        // The places past n are the next wave's: the turning terms keep theirs.
        const WI keep = LanesBelow(n);
        const bool all = n == kVec;
        const W3 along = Abs(ap);
        PutKept(j.turnAlong[0] + g, keep, all, along.x);
        PutKept(j.turnAlong[1] + g, keep, all, along.y);
        PutKept(j.turnAlong[2] + g, keep, all, along.z);
        const W spring = Run(j.spring + g);
        const ArcLanes a = ArcsBeforeCalls(h.cosine, spring, n);
        if (a.called == 0) {
            const W e = HingeErrors(h.cosine, h.negate, a.arc);
            const HingeTurnTerms<W> t = HingeTurnTermsAt(ap, h.share, e, spring, dt);
            PutKept(j.turnSpring[0] + g, keep, all, t.spring.x);
            PutKept(j.turnSpring[1] + g, keep, all, t.spring.y);
            PutKept(j.turnSpring[2] + g, keep, all, t.spring.z);
            continue;
        }
        called[nCalled++] = g;
        PutKept(j.turnSpring[0] + g, keep, all, ap.x);
        PutKept(j.turnSpring[1] + g, keep, all, ap.y);
        PutKept(j.turnSpring[2] + g, keep, all, ap.z);
        Store(j.cosine + g, h.cosine);
        std::memcpy(j.negate + g, &h.negate, sizeof h.negate);
        Store(j.share + g, h.share);
    }
    for (int i = 0; i < nCalled; ++i) {
        const int g = called[i];
        Arcs(j.cosine + g, j.spring + g, j.arc + g, lanes(g));
    }
    for (int i = 0; i < nCalled; ++i) {
        const int g = called[i], n = lanes(g);
        WI negate;
        std::memcpy(&negate, j.negate + g, sizeof negate);
        const W cosine = Run(j.cosine + g);
        const W e = HingeErrors(cosine, negate, Run(j.arc + g));
        const W3 ap = Run3(j.turnSpring, g);
        const HingeTurnTerms<W> t = HingeTurnTermsAt(ap, Run(j.share + g), e, Run(j.spring + g), dt);
        const WI keep = LanesBelow(n);
        const bool all = n == kVec;
        PutKept(j.turnSpring[0] + g, keep, all, t.spring.x);
        PutKept(j.turnSpring[1] + g, keep, all, t.spring.y);
        PutKept(j.turnSpring[2] + g, keep, all, t.spring.z);
    }
}

// ---- a joint at a time ----

// What a hinge's terms read of a chip in lanes l.
template <class L>
WIDE_INLINE void ReadMotion(const State& s, const L& l, JointBody<W>& b)
{
    b.pos = Get3(s, l, kPos);
    b.vel = Get3(s, l, kVel);
    b.angVel = Get3(s, l, kAngVel);
    b.rot = GetM(s, l, kRot, 4);
    b.inv = GetM(s, l, kInv);
    b.invMass = l.Get(s, kInvMass);
}

// The terms of the n hinges from j.oneByOne[g] (their places), their parents' and children's
// slots pl and cl.
template <class C>
WIDE_INLINE void PrepareOneGroup(const State& s, Joints& j, float dt, int g, int n, const int32_t* place, const AnyLanes& pl,
                                 const C& cl)
{
    auto pick = [&](const float* row) { return Gather<W>(row, place); };
    auto pick3 = [&](const float (*rows)[kPlaces]) { return W3{pick(rows[0]), pick(rows[1]), pick(rows[2])}; };
    JointBody<W> p, c;
    ReadMotion(s, pl, p);
    ReadMotion(s, cl, c);
    const W3 axis = pick3(j.axis);
    const HingeTerms<W> h = lanes::AngleTerms(axis, pick3(j.ref), pick3(j.target), p.rot, c.rot, GetM(s, pl, kInertia),
                                              GetM(s, cl, kInertia), pl.Get(s, kMass), cl.Get(s, kMass));
    const W spring = pick(j.spring);
    alignas(64) float springs[kVec];
    Store(springs, spring);
    const W e = AngleErrors(h, springs, n);
    const W flipBits = pick(reinterpret_cast<const float*>(j.flip));
    WI flip;
    std::memcpy(&flip, &flipBits, sizeof flip);
    const HingeTurnTerms<W> turn = HingeTurnTermsOf(p, axis, h.share, e, spring, dt);
    const AxisTerms<W> points = AxisTermsOf(dt, p, c, axis, pick3(j.pp), pick3(j.cp), flip != 0);

    // The terms as rows of vectors of four, turned to a hinge's row each.
    const W zero{};
    W rows[kOneTermFloats];
    for (int i = 0; i < kOneTermFloats; ++i) rows[i] = zero;
    int q = 0;
    auto put = [&](const W3& v) {
        rows[4 * q] = v.x;
        rows[4 * q + 1] = v.y;
        rows[4 * q + 2] = v.z;
        ++q;
    };
    put(turn.along);
    put(turn.spring);
    for (const PointTerms<W>* t : {&points.first, &points.second}) {
        put(t->oP);
        put(t->oC);
        put(t->rest);
        for (int i = 0; i < 3; ++i) put(t->kInv.c[i]);
    }
    for (int at = 0; at < kOneTermFloats; at += kVec) {
        W m[kVec];
        for (int i = 0; i < kVec; ++i) m[i] = rows[at + i];
        Transpose(m);
        for (int l = 0; l < n; ++l) Store(j.oneTerms[g + l] + at, m[l]);
    }
}

// The terms of the hinges solved a joint at a time that the round's momenta do not change, made
// side by side: the hinges' parents are gathered, their children read as runs where they lie
// so, their joints' rows picked by place. Each hinge's terms go to its own row of vectors of four
// (the turn's two, then each point's six).
void PrepareOneByOne(const State& s, Joints& j, float dt)
{
    for (int g = 0; g < j.nOneByOne; g += kVec) {
        const int n = j.nOneByOne - g < kVec ? j.nOneByOne - g : kVec;
        alignas(64) int32_t place[kVec], ps[kVec], cs[kVec];
        for (int l = 0; l < kVec; ++l) {
            place[l] = j.oneByOne[g + (l < n ? l : 0)];
            ps[l] = j.parent[place[l]];
            cs[l] = j.child[place[l]];
        }
        const AnyLanes pl(ps, n);
        if (RunLanes::Of(cs, n)) PrepareOneGroup(s, j, dt, g, n, place, pl, RunLanes{cs[0], n});
        else PrepareOneGroup(s, j, dt, g, n, place, pl, AnyLanes(cs, n));
    }
}

// A slot's fields on one-lane vectors: a field's values of one slot lie a row of lanes apart.
struct SlotLane {
    float* at; // the slot's value of field 0

    WIDE_INLINE SlotLane(State& s, int slot) : at(&s.data[slot / kLanes][0][slot % kLanes]) {}
    WIDE_INLINE float Get(int f) const { return at[f * kLanes]; }
    WIDE_INLINE Vec1 Get3(int f) const { return Vec1(Get(f), Get(f + 1), Get(f + 2)); }
    WIDE_INLINE Mat1 GetM(int f, int rowLength = 3) const
    {
        return Mat1::OfRows(Get3(f).v, Get3(f + rowLength).v, Get3(f + 2 * rowLength).v);
    }
};

// A jointed chip's state in one lane: its momenta and what turns them into velocities (all a
// joint's prepared terms leave to read), the rest of its motion where Motion reads it; the
// momenta written back.
struct OneBody : JointBody<float> {
    WIDE_INLINE OneBody(State& s, int slot) : lane(s, slot)
    {
        mom = lane.Get3(kMom);
        angMom = lane.Get3(kAngMom);
        step = lane.Get3(kStep);
        stepAng = lane.Get3(kStepAng);
        inv = lane.GetM(kInv);
        invMass = lane.Get(kInvMass);
    }
    WIDE_INLINE void Motion()
    {
        pos = lane.Get3(kPos);
        vel = lane.Get3(kVel);
        angVel = lane.Get3(kAngVel);
        rot = lane.GetM(kRot, 4);
    }
    WIDE_INLINE void Put() const
    {
        const Vec1* v[4] = {&mom, &angMom, &step, &stepAng};
        for (int i = 0; i < 4; ++i) {
            lane.at[(kMom + 3 * i) * kLanes] = v[i]->x;
            lane.at[(kMom + 3 * i + 1) * kLanes] = v[i]->y;
            lane.at[(kMom + 3 * i + 2) * kLanes] = v[i]->z;
        }
    }

    SlotLane lane;
};

WIDE_INLINE Vec1 Row3(const float (*rows)[kPlaces], int k) { return Vec1(rows[0][k], rows[1][k], rows[2][k]); }

// The prepared terms' vector q.
WIDE_INLINE Vec1 Term(const float* terms, int q) { return Vec1(Load<V4>(terms + 4 * q)); }
WIDE_INLINE PointTerms<float> PointTermsAt(const float* terms, int q)
{
    PointTerms<float> t;
    t.oP = Term(terms, q);
    t.oC = Term(terms, q + 1);
    t.rest = Term(terms, q + 2);
    for (int i = 0; i < 3; ++i) t.kInv.c[i] = Term(terms, q + 3 + i);
    return t;
}

struct OneHinge {
    // The hinge of place k, from its prepared terms.
    static WIDE_INLINE void Solve(State& s, Joints& j, int k, float)
    {
        const float* terms = j.oneTerms[j.oneIndex[k]];
        OneBody p(s, j.parent[k]), c(s, j.child[k]);
        const Vec1 turn = HingeTurn(HingeTurnTerms<float>{Term(terms, 0), Term(terms, 1)}, p, c, j.damper[k]);
        const AxisTerms<float> points{PointTermsAt(terms, 2), PointTermsAt(terms, 8)};
        const float sum = lanes::TurnAndAxisPoints(points, p, c, turn);
        p.Put();
        c.Put();
        j.roundStress[k] = sum * kHingeStress;
    }
};

struct OneAxle {
    // The axle of place k.
    static WIDE_INLINE void Solve(State& s, Joints& j, int k, float dt)
    {
        OneBody p(s, j.parent[k]), c(s, j.child[k]);
        p.Motion();
        c.Motion();
        const Vec1 axis = Row3(j.axis, k);
        const Vec1 turn = AxleTurn(p, c, axis, j.brake[k] * dt);
        const float sum = lanes::TurnAndAxisPoints(dt, p, c, turn, axis, Row3(j.pp, k), Row3(j.cp, k), j.flip[k] != 0);
        p.Put();
        c.Put();
        j.roundStress[k] = sum * kAxleStress;
    }
};

// The joints of places [begin, end) of the wave order, a group of the set's width at a time:
// Kind::Group solves one from the slots of its ends, read as runs where they lie so. Waves of
// kJointsOneByOne joints or fewer go a joint at a time (One::Solve); the joints of a wave share no
// chip, so their order does not matter.
template <class Kind, class One>
WIDE_INLINE void SolveGroups(State& s, Joints& j, int begin, int end, float dt)
{
    if (end - begin <= kJointsOneByOne) {
        for (int k = begin; k < end; ++k) One::Solve(s, j, k, dt);
        return;
    }
    for (int g = begin; g < end; g += kVec) {
        const int n = end - g < kVec ? end - g : kVec;
        if (InRuns(j, g, n))
            Kind::Group(s, j, g, n, dt, RunLanes{j.parent[g], n}, RunLanes{j.child[g], n});
        else
            Kind::Group(s, j, g, n, dt, AnyLanes(j.parent + g, n), AnyLanes(j.child + g, n));
    }
}

struct Hinges {
    // n hinges from place g: in runs of slots from their prepared turning terms, gathered ones
    // from their bodies read whole.
    template <bool All>
    static WIDE_INLINE void RunGroup(State& s, Joints& j, int g, float dt, const RunLanes& pl, const RunLanes& cl)
    {
        RunBody<All> p(s, pl), c(s, cl);
        const HingeTurnTerms<W> t{Run3(j.turnAlong, g), Run3(j.turnSpring, g)};
        const W3 turn = HingeTurn(t, p, c, Run(j.damper + g));
        Store(j.roundStress + g, TurnAndAxisPoints(dt, p, c, turn, j, g) * kHingeStress);
    }
    static WIDE_INLINE void Group(State& s, Joints& j, int g, int n, float dt, const RunLanes& pl, const RunLanes& cl)
    {
        if (n == kVec) RunGroup<true>(s, j, g, dt, pl, cl);
        else RunGroup<false>(s, j, g, dt, pl, cl);
    }
    static WIDE_INLINE void Group(State& s, Joints& j, int g, int n, float dt, const AnyLanes& pl, const AnyLanes& cl)
    {
        // The angles first: the bodies are read after the arc cosines.
        const HingeTerms<W> h = AngleTerms(s, j, g, pl, cl, GetM(s, pl, kRot, 4), GetM(s, cl, kRot, 4));
        const W e = AngleErrors(h, j.spring + g, n);
        ReadAgain();
        Body p(s, pl), c(s, cl);
        const W3 turn = HingeTurn(p, c, Run3(j.axis, g), h.share, e, Run(j.spring + g), Run(j.damper + g), dt);
        const W sum = TurnAndAxisPoints(dt, p, c, turn, j, g);
        p.Put(s, pl);
        c.Put(s, cl);
        Store(j.roundStress + g, sum * kHingeStress);
    }
};

struct Axles {
    // n axles from place g.
    template <class L>
    static WIDE_INLINE void Group(State& s, Joints& j, int g, int, float dt, const L& pl, const L& cl)
    {
        Body p(s, pl), c(s, cl);
        const W3 turn = AxleTurn(p, c, Run3(j.axis, g), Run(j.brake + g) * dt);
        const W sum = TurnAndAxisPoints(dt, p, c, turn, j, g);
        p.Put(s, pl);
        c.Put(s, cl);
        Store(j.roundStress + g, sum * kAxleStress);
    }
};

void SolveHinges(State& s, Joints& j, int begin, int end, float dt) { SolveGroups<Hinges, OneHinge>(s, j, begin, end, dt); }
void SolveAxles(State& s, Joints& j, int begin, int end, float dt) { SolveGroups<Axles, OneAxle>(s, j, begin, end, dt); }

// A group's fields from one base: field f's lanes lie at at + f * kStride (the state's rows, or a
// group's own block), so that every field is a fixed offset from it.
template <int kStride>
struct Rows {
    float* at;

    WIDE_INLINE W Get(int f) const { return Load<W>(at + f * kStride); }
    WIDE_INLINE W3 Get3(int f) const { return {Get(f), Get(f + 1), Get(f + 2)}; }
    WIDE_INLINE M3 GetM(int f) const
    {
        M3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = Get(f + i);
        return m;
    }
    WIDE_INLINE void Put(int f, WI keep, bool all, W v) const { PutKept(at + f * kStride, keep, all, v); }
    WIDE_INLINE void Put3(int f, WI keep, bool all, const W3& v) const
    {
        Put(f, keep, all, v.x);
        Put(f + 1, keep, all, v.y);
        Put(f + 2, keep, all, v.z);
    }
    WIDE_INLINE void PutM(int f, WI keep, bool all, const M3& m, int rowLength = 3) const
    {
        for (int i = 0; i < 9; ++i) Put(f + rowLength * (i / 3) + i % 3, keep, all, m.m[i / 3][i % 3]);
    }
};

// Whether the chips of the lanes of fast are their model's core chip, held to the lower speed
// limit (balls are their own tops).
WIDE_INLINE WI CoreChips(CChip* const* chip, WI fast)
{
    WI is{};
    for (int l = 0; l < kVec; ++l) {
        const CChip* top = fast[l] ? chip[l]->m_pTop : nullptr;
        is[l] = top && top->m_nSlot == 0 && top->m_nType != kTypeBall ? -1 : 0;
    }
    return is;
}

// The world matrix of a group turned by rot and moved to pos, handed to put(row, column, value).
template <class Put>
WIDE_INLINE void GroupWorldMatrix(const M3& rot, const W3& pos, Put put)
{
    const W zero{}, one = zero + 1.0f;
    const W m[4][4] = {{rot.m[0][0], rot.m[0][1], rot.m[0][2], zero},
                       {rot.m[1][0], rot.m[1][1], rot.m[1][2], zero},
                       {rot.m[2][0], rot.m[2][1], rot.m[2][2], zero},
                       {zero, zero, zero, one}};
    WorldMatrix(m, pos.x, pos.y, pos.z, put);
}

// The modes of a group: the lanes that move and those held still; false when none does either.
WIDE_INLINE bool GroupModes(const State& s, int g, WI& moving, WI& stopped)
{
    WI mode;
    std::memcpy(&mode, s.mode + g, sizeof mode);
    moving = mode == static_cast<int32_t>(kMoving);
    stopped = mode == static_cast<int32_t>(kStopped);
    return Any(moving | stopped);
}

// SpinSquare(dt), made again only where the length of the integrations changes.
WIDE_INLINE float SpinSquareOf(State& s, float dt)
{
    if (std::memcmp(&s.spinDt, &dt, sizeof dt) != 0) {
        s.spinDt = dt;
        s.spinSquare = SpinSquare(dt);
    }
    return s.spinSquare;
}

// CChip::Integrate for every slot in use; last: the substep's last, which also makes the
// velocities before, and the world matrices where world.
void IntegrateSlots(State& s, float dt, bool last, bool world)
{
    const float spinSquare = SpinSquareOf(s, dt);
    for (int g = 0; g < s.count; g += kVec) {
        WI moving, stopped;
        if (!GroupModes(s, g, moving, stopped)) continue;

        // Moving slots take the step; stopped ones are held still (their momenta and velocities 0).
        // Each result is written as soon as it is made, once nothing after reads the field it
        // replaces. The velocity before is read by no round: the last integration's is kept.
        const Rows<kLanes> group{s.Group(0, g)};
        const W3 none{};
        const WI changed = moving | stopped;
        const bool allMoving = !Any(~moving), allChanged = !Any(~changed);
        const W invMass = group.Get(kInvMass);
        const W3 oldVel = group.Get3(kVel);
        auto core = [&](WI fast) { return CoreChips(s.chip + g, fast); };
        W3 mom = group.Get3(kMom), angMom = group.Get3(kAngMom);
        const W3 vel = Velocity(mom, moving, invMass, [&] { return group.Get(kMass); }, core);
        if (last) group.Put3(kPrevVel, moving, allMoving, oldVel);
        group.Put3(kVel, changed, allChanged, Select(stopped, none, vel));
        group.Put3(kMom, changed, allChanged, Select(stopped, none, mom));
        const W3 w = TurningVelocity(angMom, moving, group.GetM(kInv), [&] { return group.GetM(kInertia); }, dt, spinSquare);
        group.Put3(kAngVel, changed, allChanged, Select(stopped, none, w));
        group.Put3(kAngMom, changed, allChanged, Select(stopped, none, angMom));
        const W3 pos = Moved(group.Get3(kPos), oldVel, vel, dt);
        group.Put3(kPos, moving, allMoving, pos);
        W q[4];
        for (int i = 0; i < 4; ++i) q[i] = group.Get(kQuat + i);
        Turned(q, w, dt);
        for (int i = 0; i < 4; ++i) group.Put(kQuat + i, moving, allMoving, q[i]);
        const M3 rot = TurnMatrix(q[0], q[1], q[2], q[3]);
        group.PutM(kRot, moving, allMoving, rot, 4);
        if (world) GroupWorldMatrix(rot, pos, [&](int i, int k, W v) { group.Put(kWorld + 4 * i + k, moving, allMoving, v); });
        M3 newInv, newInertia;
        WorldInertia(rot, Transposed(rot), group.GetM(kBodyInv), [&] { return group.GetM(kBodyInertia); }, invMass, newInv, newInertia);
        group.PutM(kInv, moving, allMoving, newInv);
        group.PutM(kInertia, moving, allMoving, newInertia);
    }
}

// ---- the chips' state in and out of the slots ----

// A set of the moving state's fields.
struct Fields {
    uint64_t bits[2] = {};

    constexpr Fields() = default;
    constexpr Fields(int f, int n)
    {
        for (int i = f; i < f + n; ++i) bits[i / 64] |= uint64_t{1} << (i % 64);
    }
    constexpr bool Has(int f) const { return f >= 0 && f < kBlock && (bits[f / 64] >> (f % 64) & 1) != 0; }
    constexpr Fields operator|(const Fields& o) const
    {
        Fields r;
        for (int i = 0; i < 2; ++i) r.bits[i] = bits[i] | o.bits[i];
        return r;
    }
    constexpr Fields operator-(const Fields& o) const
    {
        Fields r;
        for (int i = 0; i < 2; ++i) r.bits[i] = bits[i] & ~o.bits[i];
        return r;
    }
    // Bit l set where field start + l is in the set.
    constexpr uint32_t LaneBits(int start) const
    {
        uint32_t m = 0;
        for (int l = 0; l < kVec; ++l) m |= Has(start + l) ? 1u << l : 0u;
        return m;
    }
};
static_assert(kBlock <= 128, "two words hold a set of fields");
constexpr Fields Vector3(int f) { return Fields(f, 3); }
constexpr Fields Matrix3(int f) { return Fields(f, 9); }
constexpr Fields Matrix4(int f) { return Fields(f, 16); }
// The turn's 3 x 3 in a 4 x 4 matrix by rows of four (the rest is the identity's, left alone).
constexpr Fields Turn(int f) { return Fields(f, 3) | Fields(f + 4, 3) | Fields(f + 8, 3); }

// The runs of kVec fields a chip's fields are read or written in: each from the first field of
// the set not yet covered (the last ending at the block's end), and each run's lanes that hold
// the fields written to a moving and to a stopped chip.
struct Runs {
    int n = 0;
    int start[kBlock] = {};
    uint32_t moving[kBlock] = {}, stopped[kBlock] = {};
    Fields covered;
};
constexpr Runs Cover(const Fields& moving, const Fields& stopped = {})
{
    Runs r;
    const Fields all = moving | stopped;
    for (int f = 0; f < kBlock;) {
        if (!all.Has(f)) {
            ++f;
            continue;
        }
        const int at = f + kVec > kBlock ? kBlock - kVec : f;
        r.start[r.n] = at;
        r.moving[r.n] = moving.LaneBits(at);
        r.stopped[r.n] = stopped.LaneBits(at);
        r.covered = r.covered | Fields(at, kVec);
        ++r.n;
        f = at + kVec;
    }
    return r;
}

// A vector read or written where floats lie, aligned or not.
typedef float WU __attribute__((vector_size(4 * kVec), aligned(4)));
WIDE_INLINE W Read(const float* p) { return *reinterpret_cast<const WU*>(p); }
WIDE_INLINE void Write(float* p, W v) { *reinterpret_cast<WU*>(p) = v; }

// v written over the floats from p in the lanes of bits (lane l: bit l), the others left as
// they are.
WIDE_INLINE void WriteLanes(float* p, W v, uint32_t bits)
{
    if (bits == 0) return;
    if (bits == (kVec == 32 ? ~0u : (1u << kVec) - 1)) {
        Write(p, v);
        return;
    }
#if defined(__AVX512F__)
    if constexpr (kVec == 16) {
        __m512 x;
        std::memcpy(&x, &v, sizeof x);
        _mm512_mask_storeu_ps(p, static_cast<__mmask16>(bits), x);
        return;
    }
#endif
    WI keep;
    for (int l = 0; l < kVec; ++l) keep[l] = (bits >> l & 1) != 0 ? -1 : 0;
#if defined(__AVX__)
    if constexpr (kVec == 8) {
        __m256 x;
        __m256i m;
        std::memcpy(&x, &v, sizeof x);
        std::memcpy(&m, &keep, sizeof m);
        _mm256_maskstore_ps(p, m, x);
        return;
    }
#endif
    Write(p, Select(keep, v, Read(p)));
}

// The fields of the runs R of kVec chips, from[l] the lane l's, turned into rows of fields:
// field f's kVec values go to rows + f * kStride.
template <int kStride, const Runs& R>
WIDE_INLINE void ReadChips(const float* const* from, float* rows)
{
#pragma GCC unroll 32
    for (int k = 0; k < R.n; ++k) {
        const int f = R.start[k];
        W m[kVec];
#pragma GCC unroll 16
        for (int l = 0; l < kVec; ++l) m[l] = Read(from[l] + f);
        Transpose(m);
        float* at = rows + f * kStride;
#pragma GCC unroll 16
        for (int i = 0; i < kVec; ++i) Write(at + i * kStride, m[i]);
    }
}

// The rows of fields (as ReadChips lays them) of the runs R written back to the chips of the
// lanes: R's moving fields to the chips whose mode is kMoving, its stopped ones to kStopped
// ones; the other fields and chips are left alone.
template <int kStride, const Runs& R>
WIDE_INLINE void WriteChips(float* const* to, const int32_t* mode, const float* rows)
{
    bool allMoving = true;
    for (int l = 0; l < kVec; ++l) allMoving &= mode[l] == kMoving;
#pragma GCC unroll 32
    for (int k = 0; k < R.n; ++k) {
        const int f = R.start[k];
        W m[kVec];
        const float* at = rows + f * kStride;
#pragma GCC unroll 16
        for (int i = 0; i < kVec; ++i) m[i] = Read(at + i * kStride);
        Transpose(m);
        if (allMoving) {
#pragma GCC unroll 16
            for (int l = 0; l < kVec; ++l) WriteLanes(to[l] + f, m[l], R.moving[k]);
            continue;
        }
        for (int l = 0; l < kVec; ++l) {
            if (mode[l] == kMoving) WriteLanes(to[l] + f, m[l], R.moving[k]);
            else if (mode[l] == kStopped) WriteLanes(to[l] + f, m[l], R.stopped[k]);
        }
    }
}

static const float kNoChip[kBlock] = {};

// What the joint rounds and their integrations read (the world matrix and the transposed turn
// they make, never read), and what they write: to a stopped chip its momenta and step impulses,
// and once integrated its velocities; to a moving one also its position and turn and world
// inertia, and once the last integration made them its world matrix and velocity before.
constexpr Runs kSlotReads = Cover(Fields(0, kBlock) - Matrix4(kWorld) - Matrix4(kRotT));
constexpr Fields kMomenta = Fields(kMom, kMomentaFields);
constexpr Fields kStoppedMoves = kMomenta | Vector3(kVel) | Vector3(kAngVel);
constexpr Fields kMoves = kStoppedMoves | Vector3(kPos) | Fields(kQuat, 4) | Matrix4(kRot) | Turn(kRotT) | Matrix3(kInv) |
                          Matrix3(kInertia);
constexpr Runs kJointWrites = Cover(kMomenta, kMomenta);
constexpr Runs kIntegratedWrites = Cover(kMoves, kStoppedMoves);
constexpr Runs kSubstepWrites = Cover(kMoves | Matrix4(kWorld) | Vector3(kPrevVel), kStoppedMoves);
constexpr Runs kInterimWrites = Cover(kMoves | Vector3(kPrevVel), kStoppedMoves);

void LoadSlots(State& s)
{
    for (int g = 0; g < s.count; g += kVec) {
        const float* from[kVec];
        for (int l = 0; l < kVec; ++l) from[l] = s.chip[g + l] ? s.chip[g + l]->MotionBegin() : kNoChip;
        ReadChips<kLanes, kSlotReads>(from, s.Group(0, g));
    }
}

void TransposeTurns(State& s)
{
    for (int g = 0; g < s.count; g += kVec) {
        WI mode;
        std::memcpy(&mode, s.mode + g, sizeof mode);
        const WI moving = mode == static_cast<int32_t>(kMoving);
        if (!Any(moving)) continue;
        const bool all = !Any(~moving);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) PutKept(s.Group(kRotT + 4 * i + k, g), moving, all, Run(s.Group(kRot + 4 * k + i, g)));
    }
}

template <const Runs& R>
WIDE_INLINE void StoreRuns(const State& s)
{
    for (int g = 0; g < s.count; g += kVec) {
        float* to[kVec];
        for (int l = 0; l < kVec; ++l) to[l] = s.mode[g + l] == kSkip ? nullptr : s.chip[g + l]->MotionBegin();
        WriteChips<kLanes, R>(to, s.mode + g, s.Group(0, g));
    }
}

void StoreSlots(const State& s, bool integrated, bool substep, bool world)
{
    if (substep && world) StoreRuns<kSubstepWrites>(s);
    else if (substep) StoreRuns<kInterimWrites>(s);
    else if (integrated) StoreRuns<kIntegratedWrites>(s);
    else StoreRuns<kJointWrites>(s);
}

// What an integration of a world without joints reads eagerly (the mass and the inertias it
// wants only for a chip held to a limit, or massless, it reads from the chips then) and writes:
// IntegrateSlots' fields, every one of the substep's last (the world matrices only where it
// makes them).
constexpr Fields kFreeReadFields =
    Fields(kInvMass, 1) | Matrix3(kBodyInv) | Matrix3(kInv) | Fields(kQuat, 4) | Vector3(kPos) | Vector3(kVel) | Vector3(kMom) |
    Vector3(kAngMom);
constexpr Runs kFreeReads = Cover(kFreeReadFields);
constexpr Fields kFreeMoves = Vector3(kPos) | Vector3(kVel) | Vector3(kPrevVel) | Vector3(kAngVel) | Vector3(kMom) |
                              Vector3(kAngMom) | Fields(kQuat, 4) | Turn(kRot) | Turn(kRotT) | Matrix3(kInv) | Matrix3(kInertia) |
                              Matrix4(kWorld);
constexpr Fields kFreeStops = Vector3(kVel) | Vector3(kAngVel) | Vector3(kMom) | Vector3(kAngMom);
constexpr Runs kFreeWrites = Cover(kFreeMoves, kFreeStops);
constexpr Fields kFreeInterimMoves = kFreeMoves - Matrix4(kWorld);
constexpr Runs kFreeInterimWrites = Cover(kFreeInterimMoves, kFreeStops);
struct FieldList {
    int n = 0;
    int f[kBlock] = {};
};
constexpr FieldList ListOf(const Fields& s)
{
    FieldList r;
    for (int f = 0; f < kBlock; ++f)
        if (s.Has(f)) r.f[r.n++] = f;
    return r;
}
// The rows the written runs carry that the integration neither reads nor makes: set, unused.
constexpr FieldList kFreeFillList = ListOf(kFreeWrites.covered - kFreeMoves - kFreeReads.covered);
constexpr FieldList kFreeInterimFillList = ListOf(kFreeInterimWrites.covered - kFreeInterimMoves - kFreeReads.covered);

// A group of a world without joints, carried through the integrations in lanes: read from its
// chips, its motion kept from one integration to the next, written back to them.
struct FreeGroup {
    int g;
    WI moving, stopped;
    bool anyStopped;
    float* chip[kVec];
    const float* from[kVec];
    W invMass;
    W3 pos, vel, mom, angMom, w, oldVel;
    W q[4];
    M3 bodyInv, rot, inv, inertia;
    alignas(64) float b[kBlock][kVec];

    WIDE_INLINE Rows<kVec> Block() { return {b[0]}; }

    // A field not read with the others, from the chips.
    WIDE_INLINE W Lanes(int f) const
    {
        W v;
        for (int l = 0; l < kVec; ++l) v[l] = from[l][f];
        return v;
    }
    WIDE_INLINE M3 LanesM(int f) const
    {
        M3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = Lanes(f + i);
        return m;
    }

    WIDE_INLINE void Read(const State& s)
    {
        for (int l = 0; l < kVec; ++l) {
            chip[l] = s.mode[g + l] == kSkip ? nullptr : s.chip[g + l]->MotionBegin();
            from[l] = chip[l] ? chip[l] : kNoChip;
        }
        ReadChips<kVec, kFreeReads>(from, b[0]);
        const Rows<kVec> block = Block();
        invMass = block.Get(kInvMass);
        pos = block.Get3(kPos);
        vel = block.Get3(kVel);
        mom = block.Get3(kMom);
        angMom = block.Get3(kAngMom);
        for (int i = 0; i < 4; ++i) q[i] = block.Get(kQuat + i);
        bodyInv = block.GetM(kBodyInv);
        inv = block.GetM(kInv);
        anyStopped = Any(stopped);
    }

    // IntegrateSlots' steps, the momenta, velocities and turn kept in lanes; round k of rounds.
    WIDE_INLINE void Integrate(const State& s, int k, int rounds, float dt, float spinSquare)
    {
        auto core = [&](WI fast) { return CoreChips(s.chip + g, fast); };
        auto bodyInertia = [&] { return LanesM(kBodyInertia); };
        const W3 none{};
        oldVel = vel;
        vel = Velocity(mom, moving, invMass, [&] { return Lanes(kMass); }, core);
        w = TurningVelocity(angMom, moving, inv, [&] {
            if (k == 0) return LanesM(kInertia);
            M3 again, before;
            WorldInertia(rot, Transposed(rot), bodyInv, bodyInertia, invMass, again, before);
            return before;
        }, dt, spinSquare);
        pos = Moved(pos, oldVel, vel, dt);
        Turned(q, w, dt);
        rot = TurnMatrix(q[0], q[1], q[2], q[3]);
        if (k + 1 < rounds) inv = WorldInverseInertia(rot, Transposed(rot), bodyInv);
        else WorldInertia(rot, Transposed(rot), bodyInv, bodyInertia, invMass, inv, inertia);
        if (anyStopped) {
            vel = Select(stopped, none, vel);
            mom = Select(stopped, none, mom);
            w = Select(stopped, none, w);
            angMom = Select(stopped, none, angMom);
        }
    }

    // Every lane's results in the rows; WriteChips takes to each chip those of its mode.
    template <bool world>
    WIDE_INLINE void Write(const State& s)
    {
        constexpr const FieldList& fill = world ? kFreeFillList : kFreeInterimFillList;
        constexpr const Runs& runs = world ? kFreeWrites : kFreeInterimWrites;
        auto put = [&](int f, W v) { Store(b[f], v); };
        auto put3 = [&](int f, const W3& v) {
            put(f, v.x);
            put(f + 1, v.y);
            put(f + 2, v.z);
        };
        auto putM = [&](int f, const M3& m, int rowLength) {
            for (int i = 0; i < 9; ++i) put(f + rowLength * (i / 3) + i % 3, m.m[i / 3][i % 3]);
        };
        for (int i = 0; i < fill.n; ++i) put(fill.f[i], W{});
        put3(kPrevVel, oldVel);
        put3(kVel, vel);
        put3(kMom, mom);
        put3(kAngVel, w);
        put3(kAngMom, angMom);
        put3(kPos, pos);
        for (int i = 0; i < 4; ++i) put(kQuat + i, q[i]);
        putM(kRot, rot, 4);
        putM(kRotT, Transposed(rot), 4);
        putM(kInv, inv, 3);
        putM(kInertia, inertia, 3);
        if constexpr (world) GroupWorldMatrix(rot, pos, [&](int i, int k, W v) { put(kWorld + 4 * i + k, v); });
        WriteChips<kVec, runs>(chip, s.mode + g, b[0]);
    }
};

// The g_nJointIterations integrations of dt of a world without joints, as that many
// IntegrateSlots after a LoadSlots and before a TransposeTurns and StoreSlots: a group at a time,
// read from its chips and written back to them, its motion kept in lanes from one integration to
// the next. The world inertia is wanted only by the last, and by a turn held to its limit: it is
// made then, from the turn before (what the integration before would have kept). The world
// matrices are made where world.
void IntegrateFree(State& s, float dt, bool world)
{
    constexpr int rounds = g_nJointIterations;
    static_assert(rounds > 0, "the last integration makes the inertia");
    const float spinSquare = SpinSquareOf(s, dt);
    FreeGroup f;
    for (int g = 0; g < s.count; g += kVec) {
        if (!GroupModes(s, g, f.moving, f.stopped)) continue;
        f.g = g;
        f.Read(s);
        for (int k = 0; k < rounds; ++k) f.Integrate(s, k, rounds, dt, spinSquare);
        if (world) f.Write<true>(s);
        else f.Write<false>(s);
    }
}

} // namespace world::wide::WORLD_LANE_SET

#include "world/contact_lanes.inl"
#include "world/fluid_lanes.inl"
#include "world/land_lanes.inl"
#include "world/one_chip_lanes.inl"

namespace world::wide {

const Kernels WORLD_LANE_KERNELS = {
    WORLD_LANE_SET::PrepareHinges,       WORLD_LANE_SET::PrepareOneByOne, WORLD_LANE_SET::SolveHinges,  WORLD_LANE_SET::SolveAxles,
    WORLD_LANE_SET::IntegrateSlots,      WORLD_LANE_SET::LoadSlots,    WORLD_LANE_SET::TransposeTurns,
    WORLD_LANE_SET::StoreSlots,
    WORLD_LANE_SET::IntegrateFree,
    WORLD_LANE_SET::ResolveLandContacts,
    WORLD_LANE_SET::PlatesInAir,
    WORLD_LANE_SET::NearestFaces,        WORLD_LANE_SET::PlacedPointFaces, WORLD_LANE_SET::PlacedPointContacts,
    WORLD_LANE_SET::PointJoint,   WORLD_LANE_SET::AxleJoint,
    WORLD_LANE_SET::HingeJoint,          WORLD_LANE_SET::WorldInertiaOf, WORLD_LANE_SET::MoveChip,
};

} // namespace world::wide
