// The wide solver's lane kernels, built once per instruction set: the file that includes this
// one names the set (WIDE_ISA) and is built with its flags. Every lane does the scalar
// operations of the one-chip solvers in their order (the build turns off fused multiply-add),
// so every set gives the same bits. Only plain arithmetic and out-of-line calls here: an inline
// function of a shared header built for a wider set could stand in for everybody's copy.

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "world/wide_lanes.h"

#define WIDE_INLINE inline __attribute__((always_inline))

namespace world::wide::WIDE_ISA {

// Lanes of the set's own width (a wider vector than the set has would be split, and its masks
// taken lane by lane).
constexpr int kVec = WIDE_VEC;
static_assert(kLanes % kVec == 0, "a group holds whole vectors");
typedef float W __attribute__((vector_size(4 * kVec)));
typedef int32_t WI __attribute__((vector_size(4 * kVec)));

// ---- lane arithmetic: every operation the scalar one, lane by lane ----

struct W3 {
    W x, y, z;
};
struct M3 {
    W m[3][3];
};

WIDE_INLINE W3 operator+(const W3& a, const W3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
WIDE_INLINE W3 operator-(const W3& a, const W3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
WIDE_INLINE W3 operator-(const W3& a) { return {-a.x, -a.y, -a.z}; }
WIDE_INLINE W3 operator*(const W3& a, W s) { return {a.x * s, a.y * s, a.z * s}; }
WIDE_INLINE W3 operator*(const W3& a, const W3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// a where the mask's lanes are set (all bits, as comparisons give them), b elsewhere; by bits,
// which the compiler keeps in lanes.
WIDE_INLINE W Pick(WI m, W a, W b)
{
    return reinterpret_cast<W>((reinterpret_cast<WI>(a) & m) | (reinterpret_cast<WI>(b) & ~m));
}
WIDE_INLINE W3 Select(WI m, const W3& a, const W3& b) { return {Pick(m, a.x, b.x), Pick(m, a.y, b.y), Pick(m, a.z, b.z)}; }

WIDE_INLINE void ToArrays(const W3& v, float (*out)[kVec])
{
    std::memcpy(out[0], &v.x, sizeof v.x);
    std::memcpy(out[1], &v.y, sizeof v.y);
    std::memcpy(out[2], &v.z, sizeof v.z);
}
WIDE_INLINE W3 FromArrays(const float (*in)[kVec])
{
    W3 v;
    std::memcpy(&v.x, in[0], sizeof v.x);
    std::memcpy(&v.y, in[1], sizeof v.y);
    std::memcpy(&v.z, in[2], sizeof v.z);
    return v;
}

WIDE_INLINE W Dot(const W3& a, const W3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
WIDE_INLINE W3 Cross(const W3& a, const W3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
WIDE_INLINE W Sqrt(W v)
{
    W r;
    for (int l = 0; l < kVec; ++l) r[l] = __builtin_sqrtf(v[l]);
    return r;
}
WIDE_INLINE W Length(const W3& v) { return Sqrt(Dot(v, v)); }
WIDE_INLINE W Abs(W v) { return reinterpret_cast<W>(reinterpret_cast<WI>(v) & 0x7fffffff); }
// Whether any lane of the mask is set.
WIDE_INLINE bool Any(WI m)
{
#if defined(__AVX512F__)
    __m512i x;
    std::memcpy(&x, &m, sizeof x);
    return _mm512_test_epi32_mask(x, x) != 0;
#elif defined(__AVX2__)
    __m256 x;
    std::memcpy(&x, &m, sizeof x);
    return _mm256_movemask_ps(x) != 0;
#elif defined(__SSE2__)
    __m128 x;
    std::memcpy(&x, &m, sizeof x);
    return _mm_movemask_ps(x) != 0;
#else
    for (int l = 0; l < kVec; ++l)
        if (m[l]) return true;
    return false;
#endif
}

// v x M for a row vector (TransformVector).
WIDE_INLINE W3 Transform(const W3& v, const M3& a)
{
    return {v.x * a.m[0][0] + v.y * a.m[1][0] + v.z * a.m[2][0], v.x * a.m[0][1] + v.y * a.m[1][1] + v.z * a.m[2][1],
            v.x * a.m[0][2] + v.y * a.m[1][2] + v.z * a.m[2][2]};
}

// A x B (CMatrix3::Multiply).
WIDE_INLINE M3 Multiply(const M3& a, const M3& b)
{
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}
WIDE_INLINE M3 Transposed(const M3& a)
{
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    return r;
}
WIDE_INLINE W3 Row(const M3& a, int i) { return {a.m[i][0], a.m[i][1], a.m[i][2]}; }

// The columns of the inverse: column j the cross product of the rows after j, over the
// determinant (lanes::Inverse).
struct Inverse {
    W3 c[3];

    WIDE_INLINE explicit Inverse(const M3& m)
    {
        const W3 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2);
        const W3 c0 = Cross(r1, r2);
        const W r = 1.0f / Dot(r0, c0);
        c[0] = c0 * r;
        c[1] = Cross(r2, r0) * r;
        c[2] = Cross(r0, r1) * r;
    }
    WIDE_INLINE W3 Apply(const W3& v) const { return {Dot(v, c[0]), Dot(v, c[1]), Dot(v, c[2])}; }
    WIDE_INLINE M3 AsRows() const
    {
        M3 r;
        for (int i = 0; i < 3; ++i) {
            r.m[i][0] = i == 0 ? c[0].x : i == 1 ? c[0].y : c[0].z;
            r.m[i][1] = i == 0 ? c[1].x : i == 1 ? c[1].y : c[1].z;
            r.m[i][2] = i == 0 ? c[2].x : i == 1 ? c[2].y : c[2].z;
        }
        return r;
    }
};

// 1/m I - skew(r) x A x skew(r), as lanes::CollisionRows.
WIDE_INLINE M3 CollisionRows(const M3& a, W invMass, const W3& r)
{
    M3 m;
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] = r.z * a.m[1][j] + -r.y * a.m[2][j];
        m.m[1][j] = -r.z * a.m[0][j] + r.x * a.m[2][j];
        m.m[2][j] = r.y * a.m[0][j] + -r.x * a.m[1][j];
    }
    M3 k;
    for (int i = 0; i < 3; ++i) {
        const W k0 = m.m[i][1] * -r.z + m.m[i][2] * r.y;
        const W k1 = m.m[i][0] * r.z + m.m[i][2] * -r.x;
        const W k2 = m.m[i][0] * -r.y + m.m[i][1] * r.x;
        k.m[i][0] = i == 0 ? invMass - k0 : -k0;
        k.m[i][1] = i == 1 ? invMass - k1 : -k1;
        k.m[i][2] = i == 2 ? invMass - k2 : -k2;
    }
    return k;
}

WIDE_INLINE M3 Add(const M3& a, const M3& b)
{
    M3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][j] + b.m[i][j];
    return r;
}

// ---- slots in lanes ----

// The slots of a group: one run of sixteen, or any sixteen or fewer.
// The slots of a group: a whole run of the set's width, in one group of the state.
struct RunLanes {
    int32_t first;

    // Whether the slots are such a run.
    static WIDE_INLINE bool Of(const int32_t* s, int n)
    {
        if (n != kVec || s[0] % kVec != 0) return false;
        for (int l = 1; l < kVec; ++l)
            if (s[l] != s[0] + l) return false;
        return true;
    }
    WIDE_INLINE W Get(const State& st, int f) const
    {
        W v;
        std::memcpy(&v, st.Group(f, first), sizeof v);
        return v;
    }
    WIDE_INLINE void Put(State& st, int f, W v) const { std::memcpy(st.Group(f, first), &v, sizeof v); }
};

// Any slots of a group, fewer than the set's width included.
struct AnyLanes {
    int32_t n;
    alignas(64) int32_t at[kVec]; // State::Offset of each lane's slot; spare lanes repeat the first

    WIDE_INLINE AnyLanes(const int32_t* s, int32_t count) : n(count)
    {
        for (int l = 0; l < kVec; ++l) at[l] = State::Offset(s[l < n ? l : 0]);
    }
    WIDE_INLINE W Get(const State& st, int f) const
    {
        W v;
        const float* base = &st.data[0][f][0];
        if (n <= 4) {
            // A few lanes (a narrow wave) are read one by one: a gather costs as much as sixteen.
            v = W{};
            v[0] = base[at[0]];
            if (n > 1) v[1] = base[at[1]];
            if (n > 2) v[2] = base[at[2]];
            if (n > 3) v[3] = base[at[3]];
            return v;
        }
#if defined(__AVX512F__)
        const __m512 g = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, _mm512_load_si512(at), base, 4);
        std::memcpy(&v, &g, sizeof v);
#elif defined(__AVX2__)
        const __m256 g = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), base, _mm256_load_si256(reinterpret_cast<const __m256i*>(at)),
                                                  _mm256_castsi256_ps(_mm256_set1_epi32(-1)), 4);
        std::memcpy(&v, &g, sizeof v);
#else
        alignas(64) float x[kVec];
        for (int l = 0; l < kVec; ++l) x[l] = base[at[l]];
        std::memcpy(&v, x, sizeof v);
#endif
        return v;
    }
    WIDE_INLINE void Put(State& st, int f, W v) const
    {
        float* base = &st.data[0][f][0];
        if (n <= 4) {
            base[at[0]] = v[0];
            if (n > 1) base[at[1]] = v[1];
            if (n > 2) base[at[2]] = v[2];
            if (n > 3) base[at[3]] = v[3];
            return;
        }
#if defined(__AVX512F__)
        __m512 x;
        std::memcpy(&x, &v, sizeof x);
        _mm512_mask_i32scatter_ps(base, static_cast<__mmask16>((1u << n) - 1), _mm512_load_si512(at), x, 4);
#else
        alignas(64) float x[kVec];
        std::memcpy(x, &v, sizeof x);
        for (int l = 0; l < n; ++l) base[at[l]] = x[l];
#endif
    }
};

WIDE_INLINE W Run(const float* row) // sixteen in a row
{
    W v;
    std::memcpy(&v, row, sizeof v);
    return v;
}
WIDE_INLINE void PutRun(float* row, W v) { std::memcpy(row, &v, sizeof v); }
WIDE_INLINE W3 Run3(const float (*rows)[kSlots], int at) { return {Run(rows[0] + at), Run(rows[1] + at), Run(rows[2] + at)}; }

// A jointed chip's state in lanes: read for a joint, its momenta written back.
struct Body {
    W3 pos, vel, angVel, mom, angMom, step, stepAng;
    M3 rot, inv;
    W invMass;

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
    // CChip::ApplyImpulseArm.
    WIDE_INLINE void Apply(const W3& j, const W3& r)
    {
        const W3 t = Cross(r, j);
        mom = mom + j;
        angMom = angMom + t;
        step = step + j;
        stepAng = stepAng + t;
    }

    template <class L>
    static WIDE_INLINE W3 Get3(const State& s, const L& l, int f)
    {
        return {l.Get(s, f), l.Get(s, f + 1), l.Get(s, f + 2)};
    }
    template <class L>
    static WIDE_INLINE M3 GetM(const State& s, const L& l, int f, int rowLength = 3)
    {
        M3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = l.Get(s, f + rowLength * (i / 3) + i % 3);
        return m;
    }
    template <class L>
    static WIDE_INLINE void Put3(State& s, const L& l, int f, const W3& v)
    {
        l.Put(s, f, v.x);
        l.Put(s, f + 1, v.y);
        l.Put(s, f + 2, v.z);
    }
};

// The impulse that pulls the two joint points together; returns its length (joint.cpp's
// SolvePoint).
WIDE_INLINE W SolvePoint(float dt, Body& p, const W3& pp, Body& c, const W3& cp)
{
    const W3 oP = Transform(pp, p.rot);
    const W3 oC = Transform(cp, c.rot);
    const W3 d = (c.pos + oC) - (p.pos + oP);
    const Inverse kInv(Add(CollisionRows(c.inv, c.invMass, oC), CollisionRows(p.inv, p.invMass, oP)));
    const W3 wC = Transform(c.angMom, c.inv);
    const W3 wP = Transform(p.angMom, p.inv);

    const W3 bias = d * (10.0f * Sqrt(Length(d)) / dt);
    const W3 stored = ((c.vel + Cross(oC, c.angVel)) - (p.vel + Cross(oP, p.angVel))) * (W{} + 0.5f);
    const W3 current = (c.mom * c.invMass + Cross(wC, oC)) - (p.mom * p.invMass + Cross(wP, oP));
    const W3 u = bias + stored + current;

    const W3 j = kInv.Apply(u);
    p.Apply(j, oP);
    c.Apply(-j, oC);
    return Length(j);
}

// The turning impulse, then the two axis points in each lane's drawn order; the sum of the
// points' impulse lengths.
WIDE_INLINE W TurnAndAxisPoints(float dt, Body& p, Body& c, const W3& turn, const Joints& j, int g)
{
    p.angMom = p.angMom - turn;
    c.angMom = c.angMom + turn;
    const W3 a = Run3(j.axis, g), pp = Run3(j.pp, g), cp = Run3(j.cp, g);
    WI flip;
    std::memcpy(&flip, j.flip + g, sizeof flip);
    const WI plusFirst = flip != 0;
    const W3 pm = pp - a, pl = pp + a, cm = cp - a, cl = cp + a;
    const W first = SolvePoint(dt, p, Select(plusFirst, pl, pm), c, Select(plusFirst, cl, cm));
    return first + SolvePoint(dt, p, Select(plusFirst, pm, pl), c, Select(plusFirst, cm, cl));
}

// A group's hinge angle terms, which depend on the chips' turns and inertias alone: the angle's
// cosine (as CVector3::AngleToUnit's dot product sums it), whether the angle is negated, and the
// spring's share of the two chips' inertias.
struct HingeTerms {
    W cosine;
    WI negate;
    W share;
};
template <class L>
WIDE_INLINE HingeTerms AngleTerms(const State& s, const Joints& j, int g, const L& pl, const L& cl, const M3& prot,
                                  const M3& crot)
{
    const W3 a = Run3(j.axis, g);
    const W3 ap = Transform(a, prot);
    const W3 ac = Transform(a, crot);
    const W3 qp = Transform(Run3(j.ref, g), prot);
    const W3 qc = Transform(Run3(j.target, g), crot);
    const W3 nrm = Cross(qp, ap);
    const W pm = pl.Get(s, kMass), cm = cl.Get(s, kMass);
    const W mix = Length(Transform(ap, Body::GetM(s, pl, kInertia))) * cm +
                  Length(Transform(ac, Body::GetM(s, cl, kInertia))) * pm;
    return {Dot(qp, qc), Dot(qc, nrm) >= 0.0f, mix / (pm + cm)};
}

// The angles of n lanes, in degrees / 10 (ClampedAcos, the library's arc cosine called directly).
WIDE_INLINE void Angles(const float* cosine, const int32_t* negate, float* angle, int n)
{
    for (int l = 0; l < n; ++l) {
        const float c = cosine[l];
        const float e = (c < -1.0f ? kPi : c > 1.0f ? 0.0f : __builtin_acosf(c)) * 5.729578f;
        angle[l] = negate[l] ? -e : e;
    }
}

// The angles and shares of the hinges of places [begin, end) in whole runs of slots, made for
// the round before its hinges are solved (a round changes no turn or inertia): the arc cosines
// are then taken with no vectors alive. Gathered groups make theirs as they are solved. The
// groups are those SolveHinges of this set takes, so the set that solves a wave prepares it.
void PrepareHinges(const State& s, Joints& j, int begin, int end)
{
    for (int g = begin; g < end; g += kVec) {
        const int n = end - g < kVec ? end - g : kVec;
        if (!RunLanes::Of(j.parent + g, n) || !RunLanes::Of(j.child + g, n)) continue;
        const RunLanes pl{j.parent[g]}, cl{j.child[g]};
        const HingeTerms h = AngleTerms(s, j, g, pl, cl, Body::GetM(s, pl, kRot, 4), Body::GetM(s, cl, kRot, 4));
        alignas(64) float cosine[kVec];
        alignas(64) int32_t negate[kVec];
        std::memcpy(cosine, &h.cosine, sizeof cosine);
        std::memcpy(negate, &h.negate, sizeof negate);
        PutRun(j.share + g, h.share);
        Angles(cosine, negate, j.angle + g, kVec);
    }
}

// One group of hinges: n of them from place g of the wave order.
template <class L>
WIDE_INLINE void HingeGroup(State& s, Joints& j, int g, int n, float dt, const L& pl, const L& cl)
{
    Body p(s, pl), c(s, cl);
    W e, share;
    if constexpr (__is_same(L, RunLanes)) {
        e = Run(j.angle + g);
        share = Run(j.share + g);
    } else {
        const HingeTerms h = AngleTerms(s, j, g, pl, cl, p.rot, c.rot);
        alignas(64) float cosine[kVec], angle[kVec];
        alignas(64) int32_t negate[kVec];
        std::memcpy(cosine, &h.cosine, sizeof cosine);
        std::memcpy(negate, &h.negate, sizeof negate);
        for (int l = 0; l < kVec; ++l) angle[l] = 0.0f;
        Angles(cosine, negate, angle, n);
        std::memcpy(&e, angle, sizeof e);
        share = h.share;
    }
    const W3 ap = Transform(Run3(j.axis, g), p.rot);
    const W spring = Run(j.spring + g), damper = Run(j.damper + g);
    const W t = share * (0.5f * spring * spring * e) / dt;
    const W3 dl = p.angMom - c.angMom;
    const W3 absAp{Abs(ap.x), Abs(ap.y), Abs(ap.z)};
    const W sum = TurnAndAxisPoints(dt, p, c, dl * absAp * damper - ap * t, j, g);
    p.Put(s, pl);
    c.Put(s, cl);
    PutRun(j.s + g, sum * 0.8333333f);
}

void SolveHinges(State& s, Joints& j, int begin, int end, float dt)
{
    for (int g = begin; g < end; g += kVec) {
        const int n = end - g < kVec ? end - g : kVec;
        if (RunLanes::Of(j.parent + g, n) && RunLanes::Of(j.child + g, n))
            HingeGroup(s, j, g, n, dt, RunLanes{j.parent[g]}, RunLanes{j.child[g]});
        else
            HingeGroup(s, j, g, n, dt, AnyLanes(j.parent + g, n), AnyLanes(j.child + g, n));
    }
}

// One group of axles: n of them from place g of the wave order.
template <class L>
WIDE_INLINE void AxleGroup(State& s, Joints& j, int g, float dt, const L& pl, const L& cl)
{
    Body p(s, pl), c(s, cl);
    const W3 aw = Transform(Run3(j.axis, g), p.rot);
    const W3 d = aw * aw * (p.angVel - c.angVel);
    const W len = Length(d);
    const W3 unit = Select(len > 0.0001f, d * (1.0f / len), d);
    const W3 beta = unit * (Run(j.brake + g) * dt);
    const W sum = TurnAndAxisPoints(dt, p, c, Select(len < Length(beta), d, beta), j, g);
    p.Put(s, pl);
    c.Put(s, cl);
    PutRun(j.s + g, sum * 0.4f);
}

void SolveAxles(State& s, Joints& j, int begin, int end, float dt)
{
    for (int g = begin; g < end; g += kVec) {
        const int n = end - g < kVec ? end - g : kVec;
        if (RunLanes::Of(j.parent + g, n) && RunLanes::Of(j.child + g, n))
            AxleGroup(s, j, g, dt, RunLanes{j.parent[g]}, RunLanes{j.child[g]});
        else
            AxleGroup(s, j, g, dt, AnyLanes(j.parent + g, n), AnyLanes(j.child + g, n));
    }
}

WIDE_INLINE W3 Run3At(const State& s, int f, int g) { return {Run(s.Group(f, g)), Run(s.Group(f + 1, g)), Run(s.Group(f + 2, g))}; }
WIDE_INLINE M3 RunM(const State& s, int f, int g)
{
    M3 m;
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = Run(s.Group(f + i, g));
    return m;
}
// The lanes of keep written, the others left as they are (every lane: all set).
WIDE_INLINE void PutKept(float* row, WI keep, bool all, W v) { PutRun(row, all ? v : Pick(keep, v, Run(row))); }
WIDE_INLINE void Put3At(State& s, int f, int g, WI keep, bool all, const W3& v)
{
    PutKept(s.Group(f, g), keep, all, v.x);
    PutKept(s.Group(f + 1, g), keep, all, v.y);
    PutKept(s.Group(f + 2, g), keep, all, v.z);
}
WIDE_INLINE void PutMAt(State& s, int f, int g, WI keep, bool all, const M3& m, int rowLength = 3)
{
    for (int i = 0; i < 9; ++i) PutKept(s.Group(f + rowLength * (i / 3) + i % 3, g), keep, all, m.m[i / 3][i % 3]);
}

// CChip::Integrate for every slot in use.
void IntegrateSlots(State& s, float dt, bool world)
{
    const float half = dt / 2;
    for (int g = 0; g < s.count; g += kVec) {
        WI mode;
        std::memcpy(&mode, s.mode + g, sizeof mode);
        const WI moving = mode == static_cast<int32_t>(kMoving), stopped = mode == static_cast<int32_t>(kStopped);
        if (!Any(moving | stopped)) continue;

        const W invMass = Run(s.Group(kInvMass, g));
        const W3 oldVel = Run3At(s, kVel, g), oldAngVel = Run3At(s, kAngVel, g);
        W3 mom = Run3At(s, kMom, g);
        W3 vel = mom * invMass;
        const W speed = Length(vel);
        const WI fast = moving & (speed > 140.0f);
        if (Any(fast)) {
            // The model's core chip is held to the lower limit; balls are their own tops.
            alignas(64) float v[3][kVec], m[3][kVec], sp[kVec], mass[kVec];
            ToArrays(vel, v);
            ToArrays(mom, m);
            std::memcpy(sp, &speed, sizeof sp);
            std::memcpy(mass, s.Group(kMass, g), sizeof mass);
            for (int l = 0; l < kVec; ++l) {
                if (!fast[l]) continue;
                const CChip& top = *s.chip[g + l]->m_pTop;
                const bool core = top.m_nSlot == 0 && top.m_nType != kTypeBall;
                const float limit = core ? 140.0f : sp[l] > 175.0f ? 175.0f : 0.0f;
                if (limit == 0.0f) continue;
                // CVector3 * float, component by component.
                const float k = limit / sp[l];
                for (int c = 0; c < 3; ++c) {
                    v[c][l] = v[c][l] * k;
                    m[c][l] = v[c][l] * mass[l];
                }
            }
            vel = FromArrays(v);
            mom = FromArrays(m);
        }

        const M3 inv = RunM(s, kInv, g);
        const M3 inertia = RunM(s, kInertia, g);
        W3 angMom = Run3At(s, kAngMom, g);
        W3 w = Transform(angMom, inv);
        const W spin = Length(w) * dt;
        const WI roughly = moving & (spin > 1.5f);
        if (Any(roughly)) {
            alignas(64) float sp[kVec], factor[kVec];
            alignas(64) int32_t flag[kVec];
            std::memcpy(sp, &spin, sizeof sp);
            for (int l = 0; l < kVec; ++l) {
                flag[l] = roughly[l] && sp[l] > 1.5707963267948966 ? -1 : 0;
                factor[l] = flag[l] ? static_cast<float>(1.5707963267948966 / sp[l]) : 1.0f;
            }
            WI spun;
            W by;
            std::memcpy(&spun, flag, sizeof spun);
            std::memcpy(&by, factor, sizeof by);
            const W3 slowed = w * by;
            const W3 held = Transform(slowed, inertia);
            w = Select(spun, slowed, w);
            angMom = Select(spun, held, angMom);
        }

        const W3 pos = Run3At(s, kPos, g) + (oldVel + vel) * (W{} + half);

        // q + dt/2 (w, 0) q, normalised, as CChip::Integrate does it lane by lane.
        const W qx = Run(s.Group(kQuat, g)), qy = Run(s.Group(kQuat + 1, g)), qz = Run(s.Group(kQuat + 2, g)),
                qw = Run(s.Group(kQuat + 3, g));
        const W zero = W{};
        const W dx = zero * qx + w.x * qw + w.y * qz + -(w.z * qy);
        const W dy = zero * qy + -(w.x * qz) + w.y * qw + w.z * qx;
        const W dz = zero * qz + w.x * qy + -(w.y * qx) + w.z * qw;
        const W dw = zero * qw + -(w.x * qx) + -(w.y * qy) + -(w.z * qz);
        W nx = qx + half * dx, ny = qy + half * dy, nz = qz + half * dz, nw = qw + half * dw;
        const W norm = Sqrt(nx * nx + ny * ny + nz * nz + nw * nw);
        const WI unitNorm = norm != 0.0f;
        const W r = 1.0f / norm;
        nx = Pick(unitNorm, nx * r, nx);
        ny = Pick(unitNorm, ny * r, ny);
        nz = Pick(unitNorm, nz * r, nz);
        nw = Pick(unitNorm, nw * r, nw);

        // CQuaternion::ToMatrix3.
        const W sum = nx * nx + ny * ny + nz * nz + nw * nw;
        const W f = Pick(sum == 0.0f, W{} + 1.0f, 2.0f / sum);
        M3 rot;
        rot.m[0][0] = 1.0f - f * (ny * ny + nz * nz);
        rot.m[0][1] = f * (nx * ny + nw * nz);
        rot.m[0][2] = f * (nx * nz - nw * ny);
        rot.m[1][0] = f * (nx * ny - nw * nz);
        rot.m[1][1] = 1.0f - f * (nx * nx + nz * nz);
        rot.m[1][2] = f * (ny * nz + nw * nx);
        rot.m[2][0] = f * (nx * nz + nw * ny);
        rot.m[2][1] = f * (ny * nz - nw * nx);
        rot.m[2][2] = 1.0f - f * (nx * nx + ny * ny);

        // The world inertia and its inverse (CChip::RefreshWorldInertia).
        const M3 rotT = Transposed(rot);
        const M3 newInv = Multiply(Multiply(rotT, RunM(s, kBodyInv, g)), rot);
        M3 newInertia = Inverse(newInv).AsRows();
        const WI massive = invMass != 0.0f;
        if (Any(~massive)) {
            const M3 byBody = Multiply(Multiply(rotT, RunM(s, kBodyInertia, g)), rot);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) newInertia.m[i][k] = Pick(massive, newInertia.m[i][k], byBody.m[i][k]);
        }

        // Moving slots take the step; stopped ones are held still (their momenta and velocities 0).
        const W3 none{};
        const WI changed = moving | stopped;
        const bool allMoving = !Any(~moving), allChanged = !Any(~changed);
        Put3At(s, kPrevVel, g, moving, allMoving, oldVel);
        Put3At(s, kPrevAngVel, g, moving, allMoving, oldAngVel);
        Put3At(s, kVel, g, changed, allChanged, Select(stopped, none, vel));
        Put3At(s, kMom, g, changed, allChanged, Select(stopped, none, mom));
        Put3At(s, kAngVel, g, changed, allChanged, Select(stopped, none, w));
        Put3At(s, kAngMom, g, changed, allChanged, Select(stopped, none, angMom));
        Put3At(s, kPos, g, moving, allMoving, pos);
        PutKept(s.Group(kQuat, g), moving, allMoving, nx);
        PutKept(s.Group(kQuat + 1, g), moving, allMoving, ny);
        PutKept(s.Group(kQuat + 2, g), moving, allMoving, nz);
        PutKept(s.Group(kQuat + 3, g), moving, allMoving, nw);
        PutMAt(s, kRot, g, moving, allMoving, rot, 4);
        PutMAt(s, kInv, g, moving, allMoving, newInv);
        PutMAt(s, kInertia, g, moving, allMoving, newInertia);
        if (world) {
            // CChip::RefreshWorldMatrix: the turn's 4 x 4 matrix times the translation, every
            // product and sum of CMatrix4::Multiply.
            const W zero{}, one = zero + 1.0f;
            const W m[4][4] = {{rot.m[0][0], rot.m[0][1], rot.m[0][2], zero},
                               {rot.m[1][0], rot.m[1][1], rot.m[1][2], zero},
                               {rot.m[2][0], rot.m[2][1], rot.m[2][2], zero},
                               {zero, zero, zero, one}};
            const W t[4][4] = {{one, zero, zero, zero}, {zero, one, zero, zero}, {zero, zero, one, zero}, {pos.x, pos.y, pos.z, one}};
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < 4; ++k)
                    PutKept(s.Group(kWorld + 4 * i + k, g), moving, allMoving,
                            m[i][0] * t[0][k] + m[i][1] * t[1][k] + m[i][2] * t[2][k] + m[i][3] * t[3][k]);
        }
    }
}

// ---- the chips' state in and out of the slots ----

// The square of vectors m[i][l] as m[l][i].
WIDE_INLINE void Transpose(W (&m)[kVec])
{
#if WIDE_VEC == 8
    // Pairs interleaved, then pairs of pairs, then halves: each shuffle stays within the
    // processor's 128-bit halves but the last.
    W t[8], u[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = __builtin_shufflevector(m[2 * k], m[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = __builtin_shufflevector(m[2 * k], m[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 2; ++k) {
        u[4 * k] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 1] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * k + 2] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 3] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        m[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        m[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
#else
    // Each step interleaves the first half of the rows with the second: the bits of rows and
    // lanes trade places one step at a time.
    for (int step = 1; step < kVec; step *= 2) {
        W n[kVec];
        for (int k = 0; k < kVec / 2; ++k) {
#if WIDE_VEC == 16
            n[2 * k] = __builtin_shufflevector(m[k], m[k + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            n[2 * k + 1] =
                __builtin_shufflevector(m[k], m[k + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
#else
            n[2 * k] = __builtin_shufflevector(m[k], m[k + 2], 0, 4, 1, 5);
            n[2 * k + 1] = __builtin_shufflevector(m[k], m[k + 2], 2, 6, 3, 7);
#endif
        }
        for (int k = 0; k < kVec; ++k) m[k] = n[k];
    }
#endif
}

// Where the runs of kVec fields start: whole runs, and a last one ending at the block's end.
WIDE_INLINE int RunStart(int k) { return k * kVec + kVec > kBlock ? kBlock - kVec : k * kVec; }
constexpr int kRuns = (kBlock + kVec - 1) / kVec;

WIDE_INLINE float* BlockOf(CChip* c) { return &c->m_vPos.x; }

// A vector read or written where floats lie, aligned or not.
typedef float WU __attribute__((vector_size(4 * kVec), aligned(4)));
WIDE_INLINE W Read(const float* p) { return *reinterpret_cast<const WU*>(p); }
WIDE_INLINE void Write(float* p, W v) { *reinterpret_cast<WU*>(p) = v; }

void LoadSlots(State& s)
{
    static const float none[kBlock] = {};
    for (int g = 0; g < s.count; g += kVec) {
        const float* from[kVec];
        for (int l = 0; l < kVec; ++l) from[l] = s.chip[g + l] ? BlockOf(s.chip[g + l]) : none;
        for (int k = 0; k < kRuns; ++k) {
            const int f = RunStart(k);
            W m[kVec];
#pragma GCC unroll 16
            for (int l = 0; l < kVec; ++l) m[l] = Read(from[l] + f);
            Transpose(m);
#pragma GCC unroll 16
            for (int i = 0; i < kVec; ++i) Write(s.Group(f + i, g), m[i]);
        }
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

void StoreSlots(const State& s)
{
    for (int g = 0; g < s.count; g += kVec) {
        float* to[kVec];
        for (int l = 0; l < kVec; ++l) to[l] = s.mode[g + l] == kSkip ? nullptr : BlockOf(s.chip[g + l]);
        for (int k = 0; k < kRuns; ++k) {
            const int f = RunStart(k);
            W m[kVec];
#pragma GCC unroll 16
            for (int i = 0; i < kVec; ++i) m[i] = Read(s.Group(f + i, g));
            Transpose(m);
#pragma GCC unroll 16
            for (int l = 0; l < kVec; ++l)
                if (to[l]) Write(to[l] + f, m[l]);
        }
    }
}

} // namespace world::wide::WIDE_ISA
