// Contact generation between chips, balls and the land, and the response that turns one
// body's contacts into impulses on that body.
#include "world/contact.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/random.h"
#include "world/lanes.h"
#include "world/particle_pool.h"
#include "world/world.h"

// Vectors of eight floats are used only where the processor has them (no call passes them).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace world {

namespace {

// Room for N records left unset, for arrays that are written before they are read.
template <typename T, int N>
union Scratch {
    Scratch() {}
    T a[N];
};

using namespace lanes;

// Velocity of the point at arm r of a body moving at vel and turning at spin: CVector3 v + w x r.
inline V4 PointVelocity(V4 vel, V4 spin, V4 r) { return vel + Cross(spin, r); }

// n . ((I^-1 (r x n)) x r): the turning share of the body's response along n.
inline float TurnShare(const Rows& invInertia, V4 r, V4 n) { return Dot(n, Cross(Transform(Cross(r, n), invInertia), r)); }

// CVector3::Normalized.
inline V4 Normalized(V4 v)
{
    const float len = Magnitude(v);
    if (len > 0.0001f) return v * Splat(1.0f / len);
    return v;
}

// CVector3::RemoveComponent along a direction whose Normalized() is unit.
inline V4 RemoveComponent(V4 v, V4 unit)
{
    if (Dot(unit, unit) != 0.0f) {
        const float e = Dot(v, unit);
        if (e != 0.0f) return v - unit * Splat(e);
    }
    return v;
}

// A body's momenta while its contacts are resolved, written back at the end.
Momenta MomentaOf(const CChip& c)
{
    return {LoadFollowed(c.m_vMomentum), LoadFollowed(c.m_vAngMomentum), LoadFollowed(c.m_vStepImpulse),
            LoadFollowed(c.m_vStepAngImpulse)};
}
void Store(const Momenta& m, CChip& c)
{
    c.m_vMomentum = Vec(m.momentum);
    c.m_vAngMomentum = Vec(m.angMomentum);
    c.m_vStepImpulse = Vec(m.step);
    c.m_vStepAngImpulse = Vec(m.stepAng);
}

void EmitDust(const CVector3& at, const CVector3& t, float jm, float dm)
{
    const int b = platform::Rand() % 100;
    float life = static_cast<float>(b) * 0.0002f + (dm - 30.0f) * 0.01f - 0.01f;
    life = life < 0.0f ? 0.0f : (life > 1.0f ? 1.0f : life);
    CVector3 vel = t * jm * (1.0f / 5.0f) + CVector3(0, 0.03f, 0);
    if (vel.Length() > 0.1f) vel = vel.Normalize() * 0.1f;
    if (g_pDustPool) g_pDustPool->Emit(at, vel, {}, 0.08f, life, 0.04f, 1, 1, 1);
}

// The contacts of the chip's active points with the land, swept by s; whether any touched.
WORLD_HOT_CLONES bool LandPointContacts(const CLand& land, CChip& chip, const CVector3& s, CChip* landChip)
{
    const int count = chip.m_ActivePoints.m_nCount;
    Scratch<CVector3, kMaxCollisionPoints> placed;
    Scratch<float, kMaxCollisionPoints> depths;
    Scratch<int32_t, kMaxCollisionPoints> faces;
    CVector3* p = placed.a;
    float* depth = depths.a;
    int32_t* face = faces.a;
    const Rows4 world = Rows4::Of(chip.m_mWorld); // CChip::WorldPoint
    for (int i = 0; i < count; ++i) p[i] = TransformPoint(chip.m_ActivePoints.m_aPoints[i], world);
    // The compiler cannot see that only the count points written are read.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    land.NearestFaces(p, count, s, depth, face, chip.m_nSlot);
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    bool touched = false;
    for (int i = 0; i < count; ++i) {
        if (face[i] < 0) continue;
        touched = true;
        const CLandFace& f = land.m_pFaces[face[i]];
        if (CContact* c = chip.AppendContact(i, p[i], f.m_vNormal, depth[i], landChip)) {
            c->m_fDFactor = f.m_fDFactor;
            c->m_fCFactor = f.m_fCFactor;
        }
    }
    return touched;
}

// The depth sum of the body's contacts and whether they are all with the land chip; the body's
// push-out from its deepest contact (halved but for balls) taken off.
struct ContactSum {
    float sum;
    bool onLand;
};
ContactSum PushOut(CChip& body, const CChip* land = nullptr)
{
    float sum = 0.0f;
    float dmin = 0.0f;
    int deepest = -1; // no normal: a zero push-out
    bool onLand = true;
    for (int k = 0; k < body.m_nContacts; ++k) {
        const CContact& c = body.m_aContacts[k];
        sum += c.m_fDepth;
        const bool deeper = c.m_fDepth < dmin;
        deepest = deeper ? k : deepest;
        dmin = deeper ? c.m_fDepth : dmin;
        onLand &= c.m_pOther == land;
    }
    const CVector3 nmin = deepest < 0 ? CVector3() : body.m_aContacts[deepest].m_vNormal;
    if (body.m_pTop->m_nShape != kShapeEllipsoid) dmin *= 0.5f;
    body.m_vPushOut -= nmin * dmin;
    return {sum, onLand};
}

// ---- the contacts of several chips at once ----
//
// Chips whose contacts are all with the land write only themselves and their top's greatest
// impact (a maximum, the same in any order): W of them are resolved together, a chip to a lane,
// their k-th contacts side by side. Each lane does the operations of ResolveContacts in its
// order. The friction draws (and the dust they may make) follow chip by chip, contact by contact,
// as ResolveContacts makes them: the motion does not depend on them.
static_assert(offsetof(CContact, m_vNormal) == offsetof(CContact, m_vPoint) + 12 &&
                  offsetof(CContact, m_fDepth) == offsetof(CContact, m_vPoint) + 24 &&
                  offsetof(CContact, m_fDFactor) == offsetof(CContact, m_vPoint) + 28 &&
                  offsetof(CContact, m_vImpulse) == offsetof(CContact, m_vFriction) + 12,
              "a contact's point, normal, depth and d factor are one run of floats, its friction and impulse another");
static_assert(offsetof(CChip, m_vAngMomentum) == offsetof(CChip, m_vMomentum) + 12 &&
                  offsetof(CChip, m_vStepImpulse) == offsetof(CChip, m_vMomentum) + 24 &&
                  offsetof(CChip, m_vStepAngImpulse) == offsetof(CChip, m_vMomentum) + 36 &&
                  offsetof(CChip, m_vPrevVel) == offsetof(CChip, m_vVel) + 12 &&
                  offsetof(CChip, m_vAngVel) == offsetof(CChip, m_vVel) + 24 &&
                  offsetof(CChip, m_mInvInertia) % alignof(float) == 0 && sizeof(CMatrix3) == 9 * sizeof(float),
              "a chip's momenta, velocities and inverse inertia are read as runs of floats");
template <int W>
struct ChipLanes {
    typedef typename Wide<W>::F F;
    typedef typename Wide<W>::M M;
    struct V3 {
        F x, y, z;
    };
    [[gnu::always_inline]] static V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    [[gnu::always_inline]] static V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    [[gnu::always_inline]] static V3 Scale(const V3& a, F s) { return {a.x * s, a.y * s, a.z * s}; }
    [[gnu::always_inline]] static V3 Cross(const V3& a, const V3& b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    [[gnu::always_inline]] static F Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    [[gnu::always_inline]] static F Abs(F v) { return reinterpret_cast<F>(reinterpret_cast<M>(v) & 0x7fffffff); }
    [[gnu::always_inline]] static F Sqrt(F v) { return Wide<W>::Sqrt(v); }
    [[gnu::always_inline]] static V3 Select(M m, const V3& a, const V3& b)
    {
        return {m ? a.x : b.x, m ? a.y : b.y, m ? a.z : b.z};
    }
    // CVector3::Normalized.
    [[gnu::always_inline]] static V3 Normalized(const V3& v)
    {
        const F len = Sqrt(Dot(v, v));
        return Select(len > 0.0001f, Scale(v, 1.0f / len), v);
    }
    // CVector3::RemoveComponent along a unit whose square is uu.
    [[gnu::always_inline]] static V3 RemoveComponent(const V3& v, const V3& unit, F uu)
    {
        const F e = Dot(v, unit);
        return Select((uu != 0.0f) & (e != 0.0f), Sub(v, Scale(unit, e)), v);
    }
    [[gnu::always_inline]] static CVector3 Lane(const V3& v, int l) { return {v.x[l], v.y[l], v.z[l]}; }

    // A field of every lane's record, field(record[l]) in lane l.
    template <typename T, typename G, size_t... L>
    [[gnu::always_inline]] static F Pick(const T* const* record, G field, std::index_sequence<L...>)
    {
        return F{field(*record[L])...};
    }
    template <typename T, typename G>
    [[gnu::always_inline]] static F Pick(const T* const* record, G field)
    {
        return Pick(record, field, std::make_index_sequence<W>());
    }
    template <typename T, typename G>
    [[gnu::always_inline]] static V3 PickVector(const T* const* record, G field)
    {
        return {Pick(record, [&](const T& r) { return field(r).x; }), Pick(record, [&](const T& r) { return field(r).y; }),
                Pick(record, [&](const T& r) { return field(r).z; })};
    }
    // r[j][l] becomes r[l][j].
    [[gnu::always_inline]] static void Transpose(F* r)
    {
        if constexpr (W == 8) {
            F h[W];
            for (int l = 0; l < W; l += 2) {
                h[l] = __builtin_shufflevector(r[l], r[l + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                h[l + 1] = __builtin_shufflevector(r[l], r[l + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int q = 0; q < W; q += 4) {
                r[q] = __builtin_shufflevector(h[q], h[q + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                r[q + 1] = __builtin_shufflevector(h[q], h[q + 2], 2, 3, 10, 11, 6, 7, 14, 15);
                r[q + 2] = __builtin_shufflevector(h[q + 1], h[q + 3], 0, 1, 8, 9, 4, 5, 12, 13);
                r[q + 3] = __builtin_shufflevector(h[q + 1], h[q + 3], 2, 3, 10, 11, 6, 7, 14, 15);
            }
            for (int j = 0; j < 4; ++j) {
                h[j] = __builtin_shufflevector(r[j], r[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
                h[j + 4] = __builtin_shufflevector(r[j], r[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
            }
            for (int j = 0; j < W; ++j) r[j] = h[j];
        } else {
            const F a = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5), b = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
            const F c = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5), d = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
            r[0] = __builtin_shufflevector(a, c, 0, 1, 4, 5);
            r[1] = __builtin_shufflevector(a, c, 2, 3, 6, 7);
            r[2] = __builtin_shufflevector(b, d, 0, 1, 4, 5);
            r[3] = __builtin_shufflevector(b, d, 2, 3, 6, 7);
        }
    }
    // Runs of eight floats, one a lane, as eight vectors: out[j][l] = run[l][j].
    [[gnu::always_inline]] static void Columns(const float* const* run, F* out)
    {
        for (int half = 0; half < 8 / W; ++half) {
            F* o = out + W * half;
            for (int l = 0; l < W; ++l) std::memcpy(&o[l], run[l] + W * half, sizeof o[l]);
            Transpose(o);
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
        const V3 pos = PickVector(lane, [](const CChip& b) { return b.m_vPos; });
        F col[8], more[8];
        const float* run[W];
        for (int l = 0; l < W; ++l) run[l] = &lane[l]->m_vVel.x;
        Columns(run, col);
        const V3 vel{col[0], col[1], col[2]};
        const V3 turn{col[6], col[7], Pick(lane, [](const CChip& b) { return b.m_vAngVel.z; })};
        for (int l = 0; l < W; ++l) run[l] = &lane[l]->m_vMomentum.x;
        Columns(run, col);
        for (int l = 0; l < W; ++l) run[l] = &lane[l]->m_vMomentum.x + 4;
        Columns(run, more);
        V3 mom{col[0], col[1], col[2]}, am{col[3], col[4], col[5]}, step{col[6], col[7], more[4]};
        V3 stepAng{more[5], more[6], more[7]};
        for (int l = 0; l < W; ++l) run[l] = &lane[l]->m_mInvInertia.m[0][0];
        Columns(run, col);
        const F inertia[3][3] = {{col[0], col[1], col[2]},
                                 {col[3], col[4], col[5]},
                                 {col[6], col[7], Pick(lane, [](const CChip& b) { return b.m_mInvInertia.m[2][2]; })}};
        const F invMass = Pick(lane, [](const CChip& b) { return b.m_fInvMass; });
        const F eps = Pick(lane, [](const CChip& b) { return b.m_fE; }) * landE;
        const F c = Pick(lane, [](const CChip& b) { return b.m_fC; });
        const F d = Pick(lane, [](const CChip& b) { return b.m_fD; });
        const F sum = Pick(sumOf, [](float s) { return s; });
        int most = 0;
        for (int l = 0; l < n; ++l) most = std::max(most, last[l] + 1);
        // Sliding contacts, for the draws: [lane][contact].
        struct Slide {
            CVector3 t;
            float jm, dm;
        };
        Scratch<Slide, W * kMaxContacts> slides;
        uint64_t sliding[W] = {};
        static_assert(kMaxContacts <= 64, "a lane's sliding contacts are bits of one word");
        // Each lane's greatest impact, given to its top at the end: a maximum, as the top's is.
        F impact = F{} + 0.0f;
        for (int k = 0; k < most; ++k) {
            const CContact* at[W];
            for (int l = 0; l < W; ++l) {
                at[l] = &records[l][std::min(k, last[l])];
                run[l] = &at[l]->m_vPoint.x;
            }
            const M active = lastOf >= k;
            Columns(run, col);
            const V3 p{col[0], col[1], col[2]}, nrm{col[3], col[4], col[5]};
            const F depth = col[6];
            const V3 r = Sub(p, pos);
            const V3 vr = Add(vel, Cross(turn, r));
            const F vn = Dot(vr, nrm);
            const M valid = active & ~(depth >= 0.0f) & (vn < 0.0f);
            if (!Wide<W>::Any(valid)) continue;

            const F mu = c * Pick(at, [](const CContact& ct) { return ct.m_fCFactor; });
            const F rho = d * col[7];
            const F w = Abs(depth / sum);
            const V3 u = Cross(r, nrm);
            const V3 ui{u.x * inertia[0][0] + u.y * inertia[1][0] + u.z * inertia[2][0],
                        u.x * inertia[0][1] + u.y * inertia[1][1] + u.z * inertia[2][1],
                        u.x * inertia[0][2] + u.y * inertia[1][2] + u.z * inertia[2][2]};
            const F b = invMass + Dot(nrm, Cross(ui, r));
            const F kk = 1.0f / b;
            const F a = kk * w * w * vn * (1.0f + Abs(depth));
            const V3 jn = Scale(nrm, -(1.0f + eps) * a);
            const V3 ln = Cross(r, jn);
            mom = Select(valid, Add(mom, jn), mom);
            am = Select(valid, Add(am, ln), am);
            step = Select(valid, Add(step, jn), step);
            stepAng = Select(valid, Add(stepAng, ln), stepAng);

            const F rr = 1.2f * rho;
            const V3 unit = Normalized(nrm);
            const F uu = Dot(unit, unit);
            const V3 t = Normalized(RemoveComponent(vr, unit, uu));
            const F jm = Abs(a);
            const F stop = -kk * Dot(t, vr);
            const V3 spin{nrm.x * am.x, nrm.y * am.y, nrm.z * am.z};
            const M stick = jm * mu > Sqrt(Dot(spin, spin)) + Abs(stop);
            const M held = valid & stick, slid = valid & ~stick;

            // Held lanes take the impulse that stops the point, sliding ones the kinetic one and
            // a turn loss; the slide's terms are made only when a lane slides.
            V3 friction = Scale(t, rr * stop);
            if (Wide<W>::Any(held)) {
                const V3 js = Scale(t, stop);
                const V3 ls = Cross(r, js);
                mom = Select(held, Add(mom, js), mom);
                am = Select(held, Add(am, ls), am);
                step = Select(held, Add(step, js), step);
                stepAng = Select(held, Add(stepAng, ls), stepAng);
            }
            F dm{};
            if (Wide<W>::Any(slid)) {
                const V3 jk = Scale(t, -1.2f * rr * jm);
                const V3 lk = Cross(r, jk);
                const V3 ck = Scale(Cross(RemoveComponent(r, unit, uu), nrm), rr * jm);
                mom = Select(slid, Add(mom, jk), mom);
                am = Select(slid, Sub(Add(am, lk), ck), am);
                step = Select(slid, Add(step, jk), step);
                stepAng = Select(slid, Add(stepAng, lk), stepAng);
                friction = Select(stick, friction, Scale(t, -1.2f * rr * rr * jm));
                const V3 dust = Scale(t, stop - 0.6f * rr * jm);
                dm = Sqrt(Dot(dust, dust));
            }
            if (k == 0) friction = Add(PickVector(at, [](const CContact& ct) { return ct.m_vFriction; }), friction);
            impact = (valid & (jm > impact)) ? jm : impact;

            // Each valid lane's friction record and impulse, one run of six floats.
            const F out[8] = {friction.x, friction.y, friction.z, jn.x, jn.y, jn.z, jm, dm};
            float row[W][8];
            Rows(out, row);
            for (int l = 0; l < n; ++l)
                if (valid[l]) std::memcpy(&chips[l]->m_aContacts[k].m_vFriction, row[l], 6 * sizeof(float));
            if (Wide<W>::Any(slid)) {
                for (int l = 0; l < n; ++l) {
                    if (!slid[l]) continue;
                    sliding[l] |= uint64_t{1} << k;
                    slides.a[l * kMaxContacts + k] = {Lane(t, l), row[l][6], row[l][7]};
                }
            }
        }
        // The momenta and step impulses, one run of twelve floats a chip.
        const F head[8] = {mom.x, mom.y, mom.z, am.x, am.y, am.z, step.x, step.y};
        const F tail[8] = {step.z, stepAng.x, stepAng.y, stepAng.z, step.z, step.z, step.z, step.z};
        float first[W][8], second[W][8];
        Rows(head, first);
        Rows(tail, second);
        for (int l = 0; l < n; ++l) {
            CChip& body = *chips[l];
            std::memcpy(&body.m_vMomentum.x, first[l], sizeof first[l]);
            std::memcpy(&body.m_vMomentum.x + 8, second[l], 4 * sizeof(float));
            if (impact[l] > body.m_pTop->m_fMaxImpact) body.m_pTop->m_fMaxImpact = impact[l];
            for (uint64_t left = sliding[l]; left != 0; left &= left - 1) {
                const int k = __builtin_ctzll(left);
                const Slide& sl = slides.a[l * kMaxContacts + k];
                const int draw = platform::Rand() % 100;
                if (draw < static_cast<int>(body.m_vVel.Length()) && sl.dm > 30.0f)
                    EmitDust(body.m_aContacts[k].m_vPoint, sl.t, sl.jm, sl.dm);
            }
        }
    }
};

constexpr int kChipGroup = 8;

#if defined(WORLD_WIDE8)
WORLD_WIDE8 void ResolveChips8(CChip* const* chips, int n, const float* sums, float landE)
{
    ChipLanes<8>::Resolve(chips, n, sums, landE);
}
const bool g_bWide8 = HasWide8();
// The same with thirty-two vector registers: fewer of the lanes' values go through the stack.
__attribute__((target("avx512f,avx512vl"))) void ResolveChips8x(CChip* const* chips, int n, const float* sums, float landE)
{
    ChipLanes<8>::Resolve(chips, n, sums, landE);
}
const bool g_bWide8x = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();
#endif
void ResolveChips4(CChip* const* chips, int n, const float* sums, float landE)
{
    for (int first = 0; first < n; first += 4)
        ChipLanes<4>::Resolve(chips + first, std::min(4, n - first), sums + first, landE);
}
void ResolveChips(int lanes, bool registers32, CChip* const* chips, int n, const float* sums, float landE)
{
#if defined(WORLD_WIDE8)
    if (lanes == 8 && registers32 && g_bWide8x) return ResolveChips8x(chips, n, sums, landE);
    if (lanes == 8 && g_bWide8) return ResolveChips8(chips, n, sums, landE);
#else
    (void)lanes, (void)registers32;
#endif
    ResolveChips4(chips, n, sums, landE);
}

} // namespace

void CWorld::CollideChip(CChip& chip, CChip& other)
{
    if (chip.IsCowl()) return;
    const bool land = other.m_nShape == kShapeLand;
    if (chip.m_nNoCollision || other.m_nNoCollision) {
        if (land) chip.ForEachChild([&](CChip& child) { CollideChip(child, other); });
        return;
    }
    if (land) {
        CollideWithLand(chip);
        chip.ForEachChild([&](CChip& child) { CollideChip(child, other); });
        return;
    }
    CollideWithBody(chip, other);
}

void CWorld::CollideWithLand(CChip& chip)
{
    if (m_pLand == nullptr) return;
    CLand& land = *m_pLand;
    const float dt = m_fDt;
    bool touched = false;

    auto points = [&](float reach) { touched |= LandPointContacts(land, chip, chip.m_vVel * (dt * reach), m_pLandChip); };
    auto faceContact = [&](const CLandFace& face, int point, const CVector3& p, const CVector3& n, float d) {
        touched = true;
        if (CContact* c = chip.AppendContact(point, p, n, d, m_pLandChip)) {
            c->m_fDFactor = face.m_fDFactor;
            c->m_fCFactor = face.m_fCFactor;
            c->m_fRollLoss = face.m_fRollLoss;
        }
    };

    switch (chip.m_nShape) {
    case kShapeBox:
        points(20.0f);
        break;
    case kShapeCylinder: {
        const float u = 0.5f * m_vGravity.Length() * dt;
        chip.UpdateMatrices();
        land.FilterFaces(chip.m_vPos, u + chip.m_fRadius);
        const CVector3 axle = chip.ShapeAxis();
        const CVector3 s = chip.m_vVel * (dt * 10.0f);
        for (int k = 0; k < land.m_nFilteredCount; ++k) {
            const CLandFace& face = land.m_pFaces[land.m_anFilteredList[k]];
            // The rim point of the wheel's plane that lies deepest towards the face.
            CVector3 dir = face.m_vNormal.Cross(axle).Cross(axle).Normalized();
            if (dir.Dot(face.m_vNormal) > 0.0f) dir = -dir;
            const CVector3 rim = chip.m_vPos + dir * chip.m_fRadius;
            CVector3 n;
            const float d = land.PointFaceContact(face, rim, s, &n);
            if (d < 0.0f) faceContact(face, -1, rim, n, d);
        }
        points(10.0f);
        break;
    }
    case kShapeEllipsoid: {
        const float u = 0.5f * m_vGravity.Length() * dt;
        chip.UpdateMatrices();
        land.FilterFaces(chip.m_vPos, u + chip.m_fRadius);
        for (int k = 0; k < land.m_nFilteredCount; ++k) {
            const CLandFace& face = land.m_pFaces[land.m_anFilteredList[k]];
            CVector3 x;
            const float d = land.EdgeContact(face, chip.m_vPos, chip.m_fRadius, &x);
            if (d <= 0.0f) faceContact(face, -1, x, (chip.m_vPos - x).Normalized(), d);
        }
        break;
    }
    default:
        break;
    }
    if (touched) ++chip.m_anHits[kHitLand];
}

void CWorld::CollideWithBody(CChip& chip, CChip& other)
{
    bool touched = false;
    if (chip.m_nShape == kShapeBox || chip.m_nShape == kShapeCylinder) {
        for (int i = 0; i < chip.m_ActivePoints.m_nCount; ++i) {
            const CVector3 p = chip.WorldPoint(chip.m_ActivePoints.m_aPoints[i]);
            const float d = (p - other.m_vPos).Length() - other.m_fRadius;
            if (d > 0.0f) continue;
            const CVector3 n = (p - other.m_vPos).Normalized();
            chip.AppendContact(i, p, n, d, &other);
            other.AppendContact(-1, p, -n, d, &chip);
            ++other.m_anHits[kHitChip];
            touched = true;
        }
    } else if (chip.m_nShape == kShapeEllipsoid && other.m_nShape == kShapeEllipsoid) {
        const CVector3 between = chip.m_vPos - other.m_vPos;
        const float d = (between.Length() - (chip.m_fRadius + other.m_fRadius)) * 0.5f;
        if (d < 0.0f) {
            const CVector3 n = between.Normalized();
            const CVector3 p = chip.m_vPos - n * chip.m_fRadius;
            chip.AppendContact(0, p, n, d, &other);
            other.AppendContact(0, p, -n, d, &chip);
            touched = true;
        }
    }
    if (touched) {
        ++chip.m_anHits[kHitObject];
        ++other.m_anHits[kHitObject];
    }
}

WORLD_HOT_CLONES void CWorld::ResolveContacts(CChip& body)
{
    if (body.IsCowl()) return;
    if (body.m_bFixed) {
        body.m_mWorld = body.m_mRot;
        body.m_mWorld.Translate(body.m_vPos);
        return;
    }
    if (body.m_nContacts == 0) return;

    const float sum = PushOut(body).sum;
    if (sum != 0.0f) ResolveResponse(body, sum);
}

WORLD_HOT_CLONES void CWorld::ResolveResponse(CChip& body, float sum)
{
    const float dt = m_fDt;
    CChip& top = *body.m_pTop;
    const bool wheel = body.m_nType == kTypeWheel || body.m_nType == kTypeRlw;
    {
        const V4 pos = LoadFollowed(body.m_vPos), vel = LoadFollowed(body.m_vVel), turn = LoadFollowed(body.m_vAngVel);
        const Rows invInertia = Rows::Of(body.m_mInvInertia);
        Momenta motion = MomentaOf(body);
        for (int k = 0; k < body.m_nContacts; ++k) {
            CContact& c = body.m_aContacts[k];
            if (c.m_fDepth >= 0.0f) continue;
            const CChip& o = *c.m_pOther;
            const V4 p = LoadFollowed(c.m_vPoint), n = LoadFollowed(c.m_vNormal);
            const V4 r = p - pos;
            V4 vr = PointVelocity(vel, turn, r);
            V4 r2{};
            if (!o.m_bFixed) {
                r2 = p - LoadFollowed(o.m_vPos);
                vr -= PointVelocity(LoadFollowed(o.m_vVel), LoadFollowed(o.m_vAngVel), r2);
            }
            const float vn = Dot(vr, n);
            if (!(vn < 0.0f)) continue;

            const float w = std::fabs(c.m_fDepth / sum);
            float b = body.m_fInvMass + TurnShare(invInertia, r, n);
            if (!o.m_bFixed) b += o.m_fInvMass + TurnShare(Rows::Of(o.m_mInvInertia), r2, n);
            const float kk = 1.0f / b;

            const float a = kk * w * w * vn * (1.0f + std::fabs(c.m_fDepth));
            const float eps = body.m_fE * o.m_fE;
            const V4 jn = n * Splat(-(1.0f + eps) * a);
            c.m_vImpulse = Vec(jn);
            motion.Apply(jn, r);
            if (std::fabs(a) > top.m_fMaxImpact) top.m_fMaxImpact = std::fabs(a);

            // A land mark above 1 would reverse or grow the spin: the loss is at most all of it.
            if (wheel && c.m_fRollLoss > 0.0f) {
                const float loss = c.m_fRollLoss < 1.0f ? c.m_fRollLoss : 1.0f;
                Store(motion, body);
                body.ApplyTorque(body.m_vAngMomentum * (-loss / dt));
                motion = MomentaOf(body);
            }

            const bool land = o.m_nShape == kShapeLand;
            const float mu = land ? body.m_fC * c.m_fCFactor : body.m_fC * o.m_fC;
            const float rho = land ? body.m_fD * c.m_fDFactor : body.m_fD * o.m_fD;
            const float rr = 1.2f * rho;

            const V4 unit = Normalized(n);
            const V4 t = Normalized(RemoveComponent(vr, unit));
            const V4 spin = n * motion.angMomentum;
            const float jm = std::fabs(a);
            const float stop = -kk * Dot(t, vr);

            V4 friction;
            if (jm * mu > Magnitude(spin) + std::fabs(stop)) {
                motion.Apply(t * Splat(stop), r);
                friction = t * Splat(rr * stop);
            } else {
                const float dm = Magnitude(t * Splat(stop - 0.6f * rr * jm));
                const int draw = platform::Rand() % 100;
                if (draw < static_cast<int>(body.m_vVel.Length()) && dm > 30.0f) EmitDust(c.m_vPoint, Vec(t), jm, dm);
                motion.Apply(t * Splat(-1.2f * rr * jm), r);
                friction = t * Splat(-1.2f * rr * rr * jm);
                const V4 rt = RemoveComponent(r, unit);
                motion.angMomentum -= Cross(rt, n) * Splat(rr * jm);
            }
            if (k == 0)
                c.m_vFriction += Vec(friction);
            else
                c.m_vFriction = Vec(friction);
        }
        Store(motion, body);
    }
}

void CWorld::ResolveChipContacts()
{
    CChip* group[kChipGroup];
    float sums[kChipGroup];
    int n = 0;
    auto flush = [&] {
        if (n > 0) ResolveChips(m_nContactLanes, m_bContactRegisters32, group, n, sums, m_pLandChip->m_fE);
        n = 0;
    };
    for (int i = 0; i < m_nChips; ++i) {
        if (i + 3 < m_nChips) {
            // The order is shuffled: fetch a later chip's first contacts ahead of its turn.
            const char* first = reinterpret_cast<const char*>(&OrderedChip(i + 3).m_nContacts);
            for (int b = 0; b < 12 * 64; b += 64) __builtin_prefetch(first + b);
        }
        CChip& c = OrderedChip(i);
        const bool responds = !c.IsCowl() && !c.m_bFixed && c.m_nContacts > 0;
        if (responds && m_nContactLanes > 0 && c.m_nType != kTypeWheel && c.m_nType != kTypeRlw) {
            const ContactSum s = PushOut(c, m_pLandChip);
            if (s.sum == 0.0f) continue; // nothing more to do, no draws
            if (s.onLand) {
                group[n] = &c;
                sums[n++] = s.sum;
                if (n == kChipGroup) flush();
                continue;
            }
            // Its push-out is taken: resolve it as ResolveContacts does after that.
            flush();
            ResolveResponse(c, s.sum);
            continue;
        }
        // Chips that do not respond make no draws: the group need not be resolved before them.
        if (responds) flush();
        ResolveContacts(c);
    }
    flush();
}

} // namespace world
