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
                  offsetof(CContact, m_vImpulse) == offsetof(CContact, m_vFriction) + 12,
              "a contact's point, normal, depth and d factor are one run of floats, its friction and impulse another");
static_assert(kPrevVel == kVel + 3 && kAngVel == kVel + 6 && sizeof(CMatrix3) == 9 * sizeof(float),
              "a chip's velocities and inverse inertia are read as runs of floats");
template <int W>
struct ChipLanes {
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::M M;
    typedef Vec3<F> V3;
    // Runs of eight floats, one a lane, as eight vectors: out[j][l] = run[l][j].
    [[gnu::always_inline]] static void Columns(const float* const* run, F* out)
    {
        for (int half = 0; half < 8 / W; ++half) {
            F* o = out + W * half;
            for (int l = 0; l < W; ++l) std::memcpy(&o[l], run[l] + W * half, sizeof o[l]);
            Transpose(*reinterpret_cast<F(*)[W]>(o));
        }
    }
    // The reverse: row[l][j] = col[j][l].
    [[gnu::always_inline]] static void Rows(const F* col, float (*row)[8])
    {
        for (int half = 0; half < 8 / W; ++half) {
            F r[W];
            for (int j = 0; j < W; ++j) r[j] = col[W * half + j];
            Transpose(r);
            for (int l = 0; l < W; ++l) std::memcpy(row[l] + W * half, &r[l], sizeof r[l]);
        }
    }

    // Sliding contacts, for the draws.
    struct Slide {
        CVector3 t;
        float jm, dm;
    };

    // The chips' contacts, all with the land whose restitution is landE; sums[l] is the depth sum
    // of chips[l]'s, not zero.
    [[gnu::always_inline]] static void Resolve(CChip* const* chips, int n, const float* sums, float landE)
    {
        const CChip* lane[W];
        const CContact* records[W];
        const float* sumOf[W];
        int last[W];
        M lastOf; // lanes past the chips' have no contact
        for (int l = 0; l < W; ++l) {
            lane[l] = chips[std::min(l, n - 1)];
            sumOf[l] = &sums[std::min(l, n - 1)];
            records[l] = lane[l]->m_aContacts;
            last[l] = lane[l]->m_nContacts - 1;
            lastOf[l] = l < n ? last[l] : -1;
        }
        // The chips' state: runs of eight floats a chip turned into eight vectors where the
        // fields lie in runs, single fields picked.
        auto pick = [&](auto field) { return Pick<F>(lane, field); };
        F col[8], more[8];
        auto columns = [&](auto first, F* out) {
            const float* from[W];
            for (int l = 0; l < W; ++l) from[l] = first(*lane[l]);
            Columns(from, out);
        };
        const V3 pos = PickVector<F>(lane, [](const CChip& b) { return b.m_vPos; });
        columns([](const CChip& b) { return &b.m_vVel.x; }, col);
        const V3 vel{col[0], col[1], col[2]};
        const V3 turn{col[6], col[7], pick([](const CChip& b) { return b.m_vAngVel.z; })};
        columns([](const CChip& b) { return &b.m_vMomentum.x; }, col);
        columns([](const CChip& b) { return &b.m_vMomentum.x + 4; }, more);
        Momenta<F> motion{{col[0], col[1], col[2]}, {col[3], col[4], col[5]}, {col[6], col[7], more[4]}, {more[5], more[6], more[7]}};
        columns([](const CChip& b) { return &b.m_mInvInertia.m[0][0]; }, col);
        const Mat3<F> inertia{{{col[0], col[1], col[2]},
                               {col[3], col[4], col[5]},
                               {col[6], col[7], pick([](const CChip& b) { return b.m_mInvInertia.m[2][2]; })}}};
        const F invMass = pick([](const CChip& b) { return b.m_fInvMass; });
        const F eps = pick([](const CChip& b) { return b.m_fE; }) * landE;
        const F c = pick([](const CChip& b) { return b.m_fC; }), d = pick([](const CChip& b) { return b.m_fD; });
        const F sum = Pick<F>(sumOf, [](float s) { return s; });
        int most = 0;
        for (int l = 0; l < n; ++l) most = std::max(most, last[l] + 1);
        Scratch<Slide, W * kMaxContacts> slides; // [lane][contact]
        uint64_t sliding[W] = {};
        static_assert(kMaxContacts <= 64, "a lane's sliding contacts are bits of one word");
        // Each lane's greatest impact, given to its top at the end: a maximum, as the top's is.
        F impact = F{} + 0.0f;
        for (int k = 0; k < most; ++k) {
            const CContact* contact[W];
            const float* run[W];
            for (int l = 0; l < W; ++l) {
                contact[l] = &records[l][std::min(k, last[l])];
                run[l] = &contact[l]->m_vPoint.x;
            }
            const M active = lastOf >= k;
            Columns(run, col);
            const V3 p{col[0], col[1], col[2]}, nrm{col[3], col[4], col[5]};
            const F depth = col[6];
            const V3 r = p - pos;
            const V3 vr = vel + Cross(turn, r);
            const F vn = Dot(vr, nrm);
            const M valid = active & ~(depth >= 0.0f) & (vn < 0.0f);
            if (!Any(valid)) continue;

            const F mu = c * Pick<F>(contact, [](const CContact& ct) { return ct.m_fCFactor; });
            const F rho = d * col[7];
            const NormalTerms<F> normal = NormalImpulse(nrm, vn, depth, sum, invMass + TurnShare(inertia, r, nrm), eps);
            const V3 jn = normal.jn;
            motion.ApplyWhere(valid, jn, r);
            const FrictionTerms<F> friction = Friction(motion, valid, r, vr, nrm, normal, mu, rho);
            V3 record = friction.record;
            if (k == 0) record = PickVector<F>(contact, [](const CContact& ct) { return ct.m_vFriction; }) + record;
            impact = (valid & (friction.jm > impact)) ? friction.jm : impact;
            Keep(chips, n, k, valid, record, jn, friction, sliding, slides.a);
        }
        Store(chips, n, motion, impact);
        Draw(chips, n, sliding, slides.a);
    }

    // Each valid lane's friction record and impulse of its k-th contact, one run of six floats;
    // the sliding ones kept for the draws.
    [[gnu::always_inline]] static void Keep(CChip* const* chips, int n, int k, M valid, const V3& record, const V3& jn,
                                            const FrictionTerms<F>& friction, uint64_t* sliding, Slide* slides)
    {
        const F out[8] = {record.x, record.y, record.z, jn.x, jn.y, jn.z, friction.jm, friction.dm};
        float row[W][8];
        Rows(out, row);
        for (int l = 0; l < n; ++l)
            if (valid[l]) std::memcpy(&chips[l]->m_aContacts[k].m_vFriction, row[l], 6 * sizeof(float));
        if (!Any(friction.slid)) return;
        for (int l = 0; l < n; ++l) {
            if (!friction.slid[l]) continue;
            sliding[l] |= uint64_t{1} << k;
            slides[l * kMaxContacts + k] = {Lane(friction.t, l), row[l][6], row[l][7]};
        }
    }

    // The momenta and step impulses, one run of twelve floats a chip, and the tops' impacts.
    [[gnu::always_inline]] static void Store(CChip* const* chips, int n, const Momenta<F>& motion, F impact)
    {
        const V3 &mom = motion.mom, &am = motion.angMom, &step = motion.step, &ang = motion.stepAng;
        const F head[8] = {mom.x, mom.y, mom.z, am.x, am.y, am.z, step.x, step.y};
        const F tail[8] = {step.z, ang.x, ang.y, ang.z, step.z, step.z, step.z, step.z};
        float first[W][8], second[W][8];
        Rows(head, first);
        Rows(tail, second);
        for (int l = 0; l < n; ++l) {
            CChip& body = *chips[l];
            std::memcpy(&body.m_vMomentum.x, first[l], sizeof first[l]);
            std::memcpy(&body.m_vMomentum.x + 8, second[l], 4 * sizeof(float));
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

void ResolveLandContacts(CChip* const* chips, int n, const float* sums, float landE)
{
    constexpr int kW = kSideBySide;
    for (int first = 0; first < n; first += kW) {
        const int group = std::min(kW, n - first);
        // A few chips take half the lanes: their lanes' work is the same, the shuffles fewer.
        if (kW > 4 && group <= 4) ChipLanes<4>::Resolve(chips + first, group, sums + first, landE);
        else ChipLanes<kW>::Resolve(chips + first, group, sums + first, landE);
    }
}

} // namespace world::wide::WORLD_LANE_SET
