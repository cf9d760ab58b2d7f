// The contact response of chips whose contacts are all with the land, several chips at once:
// built into each instruction set's kernels (wide_kernels.inl includes it).
//
// Such chips write only themselves and their top's greatest impact (a maximum, the same in any
// order): W of them are resolved together, a chip to a lane, their k-th contacts side by side.
// Each lane takes the contact rules (chip_rules.h) as ResolveResponse does. The friction draws
// (and the dust they may make) follow chip by chip, contact by contact, as ResolveResponse makes
// them: the motion does not depend on them.

#include <algorithm>
#include <cstddef>

#include "platform/random.h"
#include "world/chip_rules.h"

namespace world::wide::WORLD_LANE_SET {

static_assert(offsetof(CContact, m_vNormal) == offsetof(CContact, m_vPoint) + 12 &&
                  offsetof(CContact, m_fDepth) == offsetof(CContact, m_vPoint) + 24 &&
                  offsetof(CContact, m_fDFactor) == offsetof(CContact, m_vPoint) + 28 &&
                  offsetof(CContact, m_fCFactor) == offsetof(CContact, m_vPoint) + 32 &&
                  offsetof(CContact, m_vImpulse) == offsetof(CContact, m_vFriction) + 12,
              "a contact's point, normal, depth, d and c factors are one run of floats, its friction and impulse another");
static_assert(offsetof(CChip, m_vAngVel) == offsetof(CChip, m_vPrevVel) + 12 &&
                  offsetof(CChip, m_fMass) == offsetof(CChip, m_vAngVel) + 12 &&
                  offsetof(CChip, m_fInvMass) == offsetof(CChip, m_fMass) + 4 &&
                  offsetof(CChip, m_fC) == offsetof(CChip, m_fE) + 4 && offsetof(CChip, m_fD) == offsetof(CChip, m_fC) + 4 &&
                  offsetof(CChip, m_fDrag) == offsetof(CChip, m_fD) + 4 && sizeof(CMatrix3) == 9 * sizeof(float),
              "a chip's velocities, masses, inverse inertia and contact factors are read as runs of four floats");
// Runs of four floats, one a lane, as four vectors and back: the chips' state is read and
// written where its fields lie in runs (the air kernel uses them too).
template <int W>
struct Quads {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::M M;
    typedef float F4 __attribute__((vector_size(16)));
    typedef float F2 __attribute__((vector_size(8)));
    static_assert(W == 4 || W == 8 || W == 16, "four, eight or sixteen lanes");

    // Within each run of four lanes: a b a b of the first two lanes' values, of the second two,
    // and the first two or the second two of each.
    [[gnu::always_inline]] static F Low(F a, F b)
    {
        if constexpr (W == 16) return __builtin_shufflevector(a, b, 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
        else return __builtin_shufflevector(a, b, 0, 4, 1, 5);
    }
    [[gnu::always_inline]] static F High(F a, F b)
    {
        if constexpr (W == 16) return __builtin_shufflevector(a, b, 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
        else return __builtin_shufflevector(a, b, 2, 6, 3, 7);
    }
    [[gnu::always_inline]] static F LowPairs(F a, F b)
    {
        if constexpr (W == 16) return __builtin_shufflevector(a, b, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
        else return __builtin_shufflevector(a, b, 0, 1, 4, 5);
    }
    [[gnu::always_inline]] static F HighPairs(F a, F b)
    {
        if constexpr (W == 16) return __builtin_shufflevector(a, b, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
        else if constexpr (W == 8) return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        else return __builtin_shufflevector(a, b, 2, 3, 6, 7);
    }
    // The i-th four lanes of q, and the i-th two of p (sixteen lanes).
    [[gnu::always_inline]] static F4 Quad(F q, int i)
    {
        switch (i) {
        case 0: return __builtin_shufflevector(q, q, 0, 1, 2, 3);
        case 1: return __builtin_shufflevector(q, q, 4, 5, 6, 7);
        case 2: return __builtin_shufflevector(q, q, 8, 9, 10, 11);
        default: return __builtin_shufflevector(q, q, 12, 13, 14, 15);
        }
    }
    [[gnu::always_inline]] static F2 Pair(F p, int i)
    {
        switch (i) {
        case 0: return __builtin_shufflevector(p, p, 0, 1);
        case 1: return __builtin_shufflevector(p, p, 2, 3);
        case 2: return __builtin_shufflevector(p, p, 4, 5);
        case 3: return __builtin_shufflevector(p, p, 6, 7);
        case 4: return __builtin_shufflevector(p, p, 8, 9);
        case 5: return __builtin_shufflevector(p, p, 10, 11);
        case 6: return __builtin_shufflevector(p, p, 12, 13);
        default: return __builtin_shufflevector(p, p, 14, 15);
        }
    }
    // The square of four turned within each run of four lanes: v[j][l] and v[l % 4][4 (l / 4) + j]
    // trade places.
    [[gnu::always_inline]] static void Square(F (&v)[4])
    {
        const F t0 = Low(v[0], v[1]), t1 = High(v[0], v[1]), t2 = Low(v[2], v[3]), t3 = High(v[2], v[3]);
        v[0] = LowPairs(t0, t2);
        v[1] = HighPairs(t0, t2);
        v[2] = LowPairs(t1, t3);
        v[3] = HighPairs(t1, t3);
    }
    // Four floats at each lane's from[l], as four vectors: out[j][l] = from[l][j].
    [[gnu::always_inline]] static void Get(const float* const* from, F (&out)[4])
    {
        for (int i = 0; i < 4; ++i) {
#if defined(__AVX512F__)
            // Each run inserted straight from memory: the load takes the shuffle's place.
            if constexpr (W == 16) {
                __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(from[i]));
                v = _mm512_insertf32x4(v, _mm_loadu_ps(from[i + 4]), 1);
                v = _mm512_insertf32x4(v, _mm_loadu_ps(from[i + 8]), 2);
                v = _mm512_insertf32x4(v, _mm_loadu_ps(from[i + 12]), 3);
                std::memcpy(&out[i], &v, sizeof v);
                continue;
            }
#endif
#if defined(__AVX__)
            if constexpr (W == 8) {
                const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(from[i])), _mm_loadu_ps(from[i + 4]), 1);
                std::memcpy(&out[i], &v, sizeof v);
                continue;
            }
#endif
            if constexpr (W == 16) {
                typedef float F8 __attribute__((vector_size(32)));
                const F8 lo = __builtin_shufflevector(Load<F4>(from[i]), Load<F4>(from[i + 4]), 0, 1, 2, 3, 4, 5, 6, 7);
                const F8 hi = __builtin_shufflevector(Load<F4>(from[i + 8]), Load<F4>(from[i + 12]), 0, 1, 2, 3, 4, 5, 6, 7);
                out[i] = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            } else if constexpr (W == 8) out[i] = __builtin_shufflevector(Load<F4>(from[i]), Load<F4>(from[i + 4]), 0, 1, 2, 3, 4, 5, 6, 7);
            else out[i] = Load<F>(from[i]);
        }
        Square(out);
    }
    // Lane l's four floats of v's four vectors at to[l], where the bit l of lanes is set; with
    // pairs, its two of a and b after them.
    template <bool kPairs = false>
    [[gnu::always_inline]] static void Put(F (&v)[4], float* const* to, unsigned lanes, F a = F{}, F b = F{})
    {
        Square(v);
        const F e[2] = {Low(a, b), High(a, b)};
        auto put = [&](int l) __attribute__((always_inline)) {
            const F& q = v[l % 4];
            F4 quad;
            if constexpr (W == 16) quad = Quad(q, l / 4);
            else if constexpr (W == 8) quad = l < 4 ? __builtin_shufflevector(q, q, 0, 1, 2, 3) : __builtin_shufflevector(q, q, 4, 5, 6, 7);
            else quad = q;
            Store(to[l], quad);
            if constexpr (kPairs) {
                // Lane l's pair: in e[l % 4 / 2], at 4 (l / 4) + 2 (l % 2).
                const F& p = e[l % 4 / 2];
                const int at = 4 * (l / 4) + 2 * (l % 2);
                F2 pair;
                if constexpr (W == 16) {
                    pair = Pair(p, at / 2);
                } else if constexpr (W == 8) {
                    if (at == 0) pair = __builtin_shufflevector(p, p, 0, 1);
                    else if (at == 2) pair = __builtin_shufflevector(p, p, 2, 3);
                    else if (at == 4) pair = __builtin_shufflevector(p, p, 4, 5);
                    else pair = __builtin_shufflevector(p, p, 6, 7);
                } else {
                    pair = at == 0 ? __builtin_shufflevector(p, p, 0, 1) : __builtin_shufflevector(p, p, 2, 3);
                }
                std::memcpy(to[l] + 4, &pair, sizeof pair);
            }
        };
        if (lanes == (1u << W) - 1) {
#pragma GCC unroll 16
            for (int l = 0; l < W; ++l) put(l);
        } else {
#pragma GCC unroll 16
            for (int l = 0; l < W; ++l)
                if (lanes >> l & 1) put(l);
        }
    }
    // The momenta and step impulses of the chips of each lane, one run of twelve floats a chip
    // (chip_rules.h), and written back where the bit l of lanes is set.
    [[gnu::always_inline]] static Momenta<F> MomentaOf(const CChip* const* lane)
    {
        F m[3][4];
        for (int i = 0; i < 3; ++i) {
            const float* from[W];
            for (int l = 0; l < W; ++l) from[l] = &lane[l]->m_vMomentum.x + 4 * i;
            Get(from, m[i]);
        }
        return {{m[0][0], m[0][1], m[0][2]}, {m[0][3], m[1][0], m[1][1]}, {m[1][2], m[1][3], m[2][0]}, {m[2][1], m[2][2], m[2][3]}};
    }
    [[gnu::always_inline]] static void PutMomenta(const Momenta<F>& motion, CChip* const* lane, unsigned lanes)
    {
        const Vec3<F> &mom = motion.mom, &am = motion.angMom, &step = motion.step, &ang = motion.stepAng;
        F runs[3][4] = {{mom.x, mom.y, mom.z, am.x}, {am.y, am.z, step.x, step.y}, {step.z, ang.x, ang.y, ang.z}};
        for (int i = 0; i < 3; ++i) {
            float* to[W];
            for (int l = 0; l < W; ++l) to[l] = &lane[l]->m_vMomentum.x + 4 * i;
            Put(runs[i], to, lanes);
        }
    }
    // The lanes of m set, as bits.
    [[gnu::always_inline]] static unsigned Bits(M m)
    {
#if defined(__AVX512F__)
        if constexpr (W == 16) {
            __m512i x;
            std::memcpy(&x, &m, sizeof x);
            return _mm512_test_epi32_mask(x, x);
        }
#endif
#if defined(__AVX__)
        if constexpr (W == 8) {
            __m256 x;
            std::memcpy(&x, &m, sizeof x);
            return static_cast<unsigned>(_mm256_movemask_ps(x));
        }
#endif
#if defined(__SSE__)
        if constexpr (W == 4) {
            __m128 x;
            std::memcpy(&x, &m, sizeof x);
            return static_cast<unsigned>(_mm_movemask_ps(x));
        }
#endif
        unsigned bits = 0;
        for (int l = 0; l < W; ++l) bits |= (m[l] != 0 ? 1u : 0u) << l;
        return bits;
    }
};

template <int W>
struct ChipLanes {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::M M;
    typedef Vec3<F> V3;
    typedef Quads<W> Q;

    // Sliding contacts, for the draws.
    struct Slide {
        CVector3 t;
        float jm, dm;
    };

    // The chips' contacts, all with the land whose restitution is landE: each chip's push-out
    // taken as PushOut takes it, then its response where the depth sum is not zero.
    [[gnu::always_inline]] static void Resolve(CChip* const* chips, int n, float landE)
    {
        // Lanes past the chips' repeat the last chip's work: only the first n lanes are written.
        CChip* lane[W];
        M last; // each lane's last contact
        for (int l = 0; l < W; ++l) {
            lane[l] = chips[l < n ? l : n - 1];
            last[l] = lane[l]->m_nContacts - 1;
        }
        const unsigned chipLanes = (1u << n) - 1;
        int most = 0, fewest = kMaxContacts;
        for (int l = 0; l < W; ++l) {
            most = std::max(most, last[l] + 1);
            fewest = std::min(fewest, last[l] + 1);
        }
        M lastOf = last;
        const F sum = PushOuts(lane, n, last, most, fewest);
        // A chip whose depths sum to zero takes no response (and makes no draws).
        const M none = sum == 0.0f;
        if (Any(none)) {
            lastOf = none ? M{} - 1 : lastOf;
            fewest = 0;
        }
        // The chips' state, runs of four floats a chip turned into vectors.
        auto quads = [&](auto first, F (&out)[4]) {
            const float* from[W];
            for (int l = 0; l < W; ++l) from[l] = first(*lane[l]);
            Q::Get(from, out);
        };
        F q[4];
        quads([](const CChip& b) { return &b.m_vPos.x; }, q);
        const V3 pos{q[0], q[1], q[2]};
        quads([](const CChip& b) { return &b.m_vVel.x; }, q);
        const V3 vel{q[0], q[1], q[2]};
        quads([](const CChip& b) { return &b.m_vPrevVel.y; }, q);
        F turnZ[4];
        quads([](const CChip& b) { return &b.m_vAngVel.z; }, turnZ);
        const V3 turn{q[2], q[3], turnZ[0]};
        const F invMass = turnZ[2];
        Momenta<F> motion = Q::MomentaOf(lane);
        F in[3][4];
        quads([](const CChip& b) { return &b.m_mInvInertia.m[0][0]; }, in[0]);
        quads([](const CChip& b) { return &b.m_mInvInertia.m[0][0] + 4; }, in[1]);
        quads([](const CChip& b) { return &b.m_mInvInertia.m[0][0] + 8; }, in[2]);
        const Mat3<F> inertia{{{in[0][0], in[0][1], in[0][2]}, {in[0][3], in[1][0], in[1][1]}, {in[1][2], in[1][3], in[2][0]}}};
        quads([](const CChip& b) { return &b.m_fE; }, q);
        const F eps = q[0] * landE, c = q[1], d = q[2];
        Scratch<Slide, W * kMaxContacts> slides; // [lane][contact]
        uint64_t sliding[W] = {};
        static_assert(kMaxContacts <= 64, "a lane's sliding contacts are bits of one word");
        // Each lane's greatest impact, given to its top at the end: a maximum, as the top's is.
        F impact = F{} + 0.0f;

        // Each contact in two steps: its terms that do not hang on the momenta, then its
        // impulses on them. Only the sums on the momenta chain one contact to the next, so the
        // processor overlaps a contact's divisions and roots with the impulses before it.
        struct Terms {
            M valid;
            V3 r, n, jn;
            F mu;
            FrictionPlan<F> plan;
        };
        // The last normals' direction: the next contacts' normals are mostly the same bits (one
        // face under the chips), and the same bits give the same direction.
        V3 lastNormal;
        Direction<F> lastDirection;
        bool haveDirection = false;
        auto same = [](const V3& a, const V3& b) __attribute__((always_inline)) {
            typedef typename Lanes<W>::M I;
            const I x = reinterpret_cast<I>(a.x) ^ reinterpret_cast<I>(b.x), y = reinterpret_cast<I>(a.y) ^ reinterpret_cast<I>(b.y),
                    z = reinterpret_cast<I>(a.z) ^ reinterpret_cast<I>(b.z);
            return !Any((x | y | z) != 0);
        };
        // Field by field: a copy of a whole vector triple in wider moves than it was stored in
        // would wait for the stores.
        auto keep = [](V3& to, const V3& v) __attribute__((always_inline)) {
            to.x = v.x;
            to.y = v.y;
            to.z = v.z;
        };
        // The k-th contacts' terms (all: every lane has a k-th contact).
        auto plan = [&](int k, auto all, Terms& out) __attribute__((always_inline)) {
            const float* from[W];
            F at[4], more[4];
            for (int l = 0; l < W; ++l) from[l] = &lane[l]->m_aContacts[all ? k : std::min(k, static_cast<int>(last[l]))].m_vPoint.x;
            // The point and normal, the depth and the d and c factors: runs of four from the
            // point, the normal's y and its z.
            Q::Get(from, at);
            for (int l = 0; l < W; ++l) from[l] += 4;
            Q::Get(from, more);
            const V3 p{at[0], at[1], at[2]}, nrm{at[3], more[0], more[1]};
            const F depth = more[2];
            const V3 r = p - pos;
            const V3 vr = vel + Cross(turn, r);
            const F vn = Dot(vr, nrm);
            out.valid = (all ? M{} == M{} : lastOf >= k) & ~(depth >= 0.0f) & (vn < 0.0f);
            if (!Any(out.valid)) return;

            for (int l = 0; l < W; ++l) from[l] += 1;
            F factors[4];
            Q::Get(from, factors);
            out.mu = c * factors[3];
            const F rho = d * more[3];
            const NormalTerms<F> normal = NormalImpulse(nrm, vn, depth, sum, invMass + TurnShare(inertia, r, nrm), eps);
            if (!haveDirection || !same(nrm, lastNormal)) {
                lastDirection = DirectionOf(nrm);
                keep(lastNormal, nrm);
                haveDirection = true;
            }
            keep(out.r, r);
            keep(out.n, nrm);
            keep(out.jn, normal.jn);
            out.plan = PlanFriction(vr, lastDirection, normal, rho);
        };
        auto resolve = [&](int k, const Terms& terms) __attribute__((always_inline)) {
            const M valid = terms.valid;
            if (!Any(valid)) return;
            const V3 &r = terms.r, &jn = terms.jn;
            motion.ApplyWhere(valid, jn, r);
            const FrictionTerms<F> friction = Friction(motion, valid, r, terms.n, terms.plan, terms.mu);
            V3 record = friction.record;
            // Valid lanes have a k-th contact.
            float* to[W];
            for (int l = 0; l < W; ++l) to[l] = &lane[l]->m_aContacts[k].m_vFriction.x;
            if (k == 0) {
                F before[4];
                Q::Get(to, before);
                record = V3{before[0], before[1], before[2]} + record;
            }
            impact = (valid & (friction.jm > impact)) ? friction.jm : impact;
            // Each valid chip's friction record and impulse, one run of six floats.
            const unsigned kept = Q::Bits(valid) & chipLanes;
            F out[4] = {record.x, record.y, record.z, jn.x};
            Q::template Put<true>(out, to, kept, jn.y, jn.z);
            if (Any(friction.slid)) Slid(k, Q::Bits(friction.slid) & chipLanes, friction.t, friction.jm, friction.dm, sliding, slides.a);
        };
        int k = 0;
        for (; k < fewest; ++k) {
            Terms terms;
            plan(k, std::true_type(), terms);
            resolve(k, terms);
        }
        for (; k < most; ++k) {
            Terms terms;
            plan(k, std::false_type(), terms);
            resolve(k, terms);
        }
        Give(lane, n, motion, impact);
        Draw(chips, n, sliding, slides.a);
    }

    // PushOut of each lane's chip: the depth sum of its contacts (returned) and its push-out
    // from the deepest (halved but for balls) taken off.
    [[gnu::always_inline]] static F PushOuts(CChip* const* lane, int n, M last, int most, int fewest)
    {
        F sum = F{} + 0.0f, dmin = sum;
        M deepest = M{} - 1; // no normal: a zero push-out
        auto take = [&](int k, auto all) __attribute__((always_inline)) {
            F depth;
            for (int l = 0; l < W; ++l) depth[l] = lane[l]->m_aContacts[all ? k : std::min(k, static_cast<int>(last[l]))].m_fDepth;
            const M active = all ? M{} == M{} : last >= k;
            sum = all ? sum + depth : Select(active, sum + depth, sum);
            const M deeper = active & (depth < dmin);
            deepest = deeper ? M{} + k : deepest;
            dmin = Select(deeper, depth, dmin);
        };
        int k = 0;
        for (; k < fewest; ++k) take(k, std::true_type());
        for (; k < most; ++k) take(k, std::false_type());
        for (int l = 0; l < n; ++l) {
            CChip& body = *lane[l];
            const CVector3 nmin = deepest[l] < 0 ? CVector3() : body.m_aContacts[deepest[l]].m_vNormal;
            float d = dmin[l];
            if (body.m_pTop->m_nShape != kShapeEllipsoid) d *= 0.5f;
            body.m_vPushOut -= nmin * d;
        }
        return sum;
    }

    // The sliding lanes' k-th contacts, kept for the draws.
    [[gnu::always_inline]] static void Slid(int k, unsigned lanes, const V3& t, F jm, F dm, uint64_t* sliding, Slide* slides)
    {
        float v[5][W];
        Store(v[0], t.x);
        Store(v[1], t.y);
        Store(v[2], t.z);
        Store(v[3], jm);
        Store(v[4], dm);
        for (; lanes != 0; lanes &= lanes - 1) {
            const int l = __builtin_ctz(lanes);
            sliding[l] |= uint64_t{1} << k;
            slides[l * kMaxContacts + k] = {{v[0][l], v[1][l], v[2][l]}, v[3][l], v[4][l]};
        }
    }

    // The momenta and step impulses, and the tops' impacts.
    [[gnu::always_inline]] static void Give(CChip* const* lane, int n, const Momenta<F>& motion, F impact)
    {
        Q::PutMomenta(motion, lane, (1u << n) - 1);
        for (int l = 0; l < n; ++l) {
            CChip& body = *lane[l];
            if (impact[l] > body.m_pTop->m_fMaxImpact) body.m_pTop->m_fMaxImpact = impact[l];
        }
    }

    // The friction draws, and the dust they may make, chip by chip and contact by contact.
    [[gnu::always_inline]] static void Draw(CChip* const* chips, int n, const uint64_t* sliding, const Slide* slides)
    {
        for (int l = 0; l < n; ++l) {
            const CChip& body = *chips[l];
            for (uint64_t left = sliding[l]; left != 0; left &= left - 1) {
                const int k = __builtin_ctzll(left);
                const Slide& sl = slides[l * kMaxContacts + k];
                SlidingContactDust(body, body.m_aContacts[k].m_vPoint, sl.t, sl.jm, sl.dm);
            }
        }
    }
};

void ResolveLandContacts(CChip* const* chips, int n, float landE)
{
    // Sixteen chips at once where the set has the lanes: the contacts' sums chain only within a
    // chip, so twice the chips a row take little more time than half of them.
    constexpr int kW = kVec == 16 ? 16 : kSideBySide;
    for (int first = 0; first < n; first += kW) {
        const int group = std::min(kW, n - first);
        // A few chips take fewer lanes: their lanes' work is the same, the shuffles fewer.
        if (kW > 4 && group <= 4) ChipLanes<4>::Resolve(chips + first, group, landE);
        else if (kW > 8 && group <= 8) ChipLanes<8>::Resolve(chips + first, group, landE);
        else ChipLanes<kW>::Resolve(chips + first, group, landE);
    }
}

} // namespace world::wide::WORLD_LANE_SET
