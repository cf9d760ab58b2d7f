#pragma once
// The rules of a chip's own motion and of its contacts, written once over the lane type: the
// one-chip paths use them on floats, the lane kernels (wide_kernels.inl) on vectors of chips or
// points.

#include <cstddef>
#include <cstring>

#include "world/chip.h"
#include "world/land.h"
#include "world/lane_math.h"

namespace world::lanes {
inline namespace WORLD_LANE_SET {

// A chip's momenta and step impulses as one lane, and written back: their twelve floats are one
// run, read and written as three runs of four.
static_assert(offsetof(CChip, m_vAngMomentum) == offsetof(CChip, m_vMomentum) + 12 &&
                  offsetof(CChip, m_vStepImpulse) == offsetof(CChip, m_vMomentum) + 24 &&
                  offsetof(CChip, m_vStepAngImpulse) == offsetof(CChip, m_vMomentum) + 36,
              "a chip's momenta and step impulses are one run of floats");
LANE_INLINE Momenta<float> MomentaOf(const CChip& c)
{
    V4 run[3];
    std::memcpy(run, &c.m_vMomentum, sizeof run);
    return {Vec1(run[0]), Vec1(__builtin_shufflevector(run[0], run[1], 3, 4, 5, 6)),
            Vec1(__builtin_shufflevector(run[1], run[2], 2, 3, 4, 5)), Vec1(__builtin_shufflevector(run[2], run[2], 1, 2, 3, 0))};
}
LANE_INLINE void StoreMomenta(const Momenta<float>& m, CChip& c)
{
    const V4 run[3] = {__builtin_shufflevector(m.mom.v, m.angMom.v, 0, 1, 2, 4), __builtin_shufflevector(m.angMom.v, m.step.v, 1, 2, 4, 5),
                       __builtin_shufflevector(m.step.v, m.stepAng.v, 2, 4, 5, 6)};
    std::memcpy(&c.m_vMomentum, run, sizeof run);
}
// CChip::ApplyImpulseArm: the impulse j at the arm r from the chip's centre. Momenta::Apply's
// twelve sums as three of four lanes, the momenta and step impulses being one run (each of
// its vectors packed alone costs more than it saves).
LANE_INLINE void ApplyImpulseArm(CChip& c, const CVector3& j, const CVector3& r)
{
    const CVector3 t = Cross(r, j);
    const V4 add[3] = {{j.x, j.y, j.z, t.x}, {t.y, t.z, j.x, j.y}, {j.z, t.x, t.y, t.z}};
    V4 run[3];
    std::memcpy(run, &c.m_vMomentum, sizeof run);
    for (int i = 0; i < 3; ++i) run[i] = run[i] + add[i];
    std::memcpy(&c.m_vMomentum, run, sizeof run);
}

// ---- a point against a land face ----

// Where the points p lie under the solid face f, on the sweep w that ends at them, inside its
// side planes and deeper than depth: their depths below it in depth (others keep theirs), and
// the mask of such points. den is the dot of the face's normal with w, 0.0001 where that is 0.
template <typename T>
LANE_INLINE Mask<T> UnderFace(const CLandFace& f, const Vec3<T>& p, const CVector3& w, float den, T& depth)
{
    const CVector3& n = f.m_vNormal;
    // A solid face's normal has unit length, so the sign of the distance is the sign of its
    // numerator: most points lie above most faces and are refused without a division.
    const T above = p.x * n.x + p.y * n.y + p.z * n.z - f.m_fOffset;
    Mask<T> ok = Not(above >= 0.0f);
    if (!Any(ok)) return ok;
    // SegmentPlanePoint from p - w along w.
    const T ax = p.x - w.x, ay = p.y - w.y, az = p.z - w.z;
    const T h = (n.x * ax + n.y * ay + n.z * az - f.m_fOffset) / den;
    const T xx = ax - w.x * h, xy = ay - w.y * h, xz = az - w.z * h;
    const T t = -h;
    ok &= (t >= 0.0f) & (t <= 1.0f);
    for (int k = 0; k < 3; ++k) {
        const CVector3& sn = f.m_avSideNormal[k];
        ok &= sn.x * xx + sn.y * xy + sn.z * xz - f.m_afSideOffset[k] <= 0.0f;
    }
    const T b = above / f.m_fNormalLength;
    ok &= Not(b >= 0.0f) & (b < depth);
    depth = Select(ok, b, depth);
    return ok;
}

// ---- integration ----
//
// CChip::Integrate's step of dt, in the order the stages come: the velocity, the turning
// velocity, the position, the turn.

// The least float square whose correctly rounded root is above 140, the lower limit:
// a speed is above 140 exactly where its square reaches this, so the root waits for fast lanes.
constexpr float kFastSquare = 0x1.324004p+14f;

// The velocity from the momentum mom, held to a speed limit in the lanes of moving: the lower
// one in the lanes core(fast) sets (the model's core chip), the momentum then made again from
// mass().
template <typename T, typename Mass, typename Core>
LANE_INLINE Vec3<T> Velocity(Vec3<T>& mom, Mask<T> moving, T invMass, Mass mass, Core core)
{
    Vec3<T> vel = mom * invMass;
    const Mask<T> fast = moving & (Dot(vel, vel) >= kFastSquare);
    if (Any(fast)) {
        const T speed = Length(vel);
        const T limit = Select(core(fast), Splat<T>(140.0f), Select(speed > 175.0f, Splat<T>(175.0f), T{}));
        const Mask<T> held = fast & (limit != 0.0f);
        const Vec3<T> slowed = vel * (limit / speed);
        vel = Select(held, slowed, vel);
        mom = Select(held, slowed * mass(), mom);
    }
    return vel;
}

// A float at least this is above the double pi / 2, a float below it is not.
constexpr float kQuarterTurn = static_cast<float>(1.5707963267948966);

// The turning velocity from the angular momentum angMom through the world inverse inertia inv,
// held to a quarter turn a step in the lanes of moving: the momentum then made again through the
// world inertia().
template <typename T, typename Inertia>
LANE_INLINE Vec3<T> TurningVelocity(Vec3<T>& angMom, Mask<T> moving, const Mat3<T>& inv, Inertia inertia, float dt)
{
    Vec3<T> w = Transform(angMom, inv);
    const T spin = Length(w) * dt;
    const Mask<T> spun = moving & (spin >= kQuarterTurn);
    if (Any(spun)) {
        const Vec3<T> slowed = w * EachLane(spin, [](float s) { return static_cast<float>(1.5707963267948966 / s); });
        w = Select(spun, slowed, w);
        angMom = Select(spun, Transform(slowed, inertia()), angMom);
    }
    return w;
}

// The least float square s whose root, correctly rounded and times dt, reaches a quarter turn
// (TurningVelocity's test), or NaN where no square does (dt not above 0): the test is then that
// the square of the turning velocity reaches it, and the root waits for the lanes held. The root
// times dt grows with s, so the least such s is found by halving the non-negative floats' bits.
LANE_INLINE float SpinSquare(float dt)
{
    auto reaches = [dt](uint32_t bits) {
        float s;
        std::memcpy(&s, &bits, sizeof s);
        return Sqrt(s) * dt >= kQuarterTurn;
    };
    uint32_t low = 0, high = 0x7f800000u; // +0 and +inf
    if (!reaches(high)) return __builtin_nanf("");
    if (reaches(low)) return 0.0f;
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        (reaches(mid) ? high : low) = mid;
    }
    float s;
    std::memcpy(&s, &high, sizeof s);
    return s;
}

// TurningVelocity with its test on the square: spinSquare is SpinSquare(dt).
template <typename T, typename Inertia>
LANE_INLINE Vec3<T> TurningVelocity(Vec3<T>& angMom, Mask<T> moving, const Mat3<T>& inv, Inertia inertia, float dt,
                                    float spinSquare)
{
    Vec3<T> w = Transform(angMom, inv);
    const Mask<T> spun = moving & (Dot(w, w) >= spinSquare);
    if (Any(spun)) {
        const T spin = Length(w) * dt;
        const Vec3<T> slowed = w * EachLane(spin, [](float s) { return static_cast<float>(1.5707963267948966 / s); });
        w = Select(spun, slowed, w);
        angMom = Select(spun, Transform(slowed, inertia()), angMom);
    }
    return w;
}

// The position moved by the mean of the velocities before and after.
template <typename T>
LANE_INLINE Vec3<T> Moved(const Vec3<T>& pos, const Vec3<T>& prevVel, const Vec3<T>& vel, float dt)
{
    return pos + (prevVel + vel) * Splat<T>(dt / 2);
}

// The quaternion q (x, y, z, w) turned at w: q + dt/2 (w, 0) q, normalised (CQuaternion::Multiply
// and Normalized).
template <typename T>
LANE_INLINE void Turned(T (&q)[4], const Vec3<T>& w, float dt)
{
    const T half = Splat<T>(dt / 2), zero = T{};
    const T dx = zero * q[0] + w.x * q[3] + w.y * q[2] + -(w.z * q[1]);
    const T dy = zero * q[1] + -(w.x * q[2]) + w.y * q[3] + w.z * q[0];
    const T dz = zero * q[2] + w.x * q[1] + -(w.y * q[0]) + w.z * q[3];
    const T dw = zero * q[3] + -(w.x * q[0]) + -(w.y * q[1]) + -(w.z * q[2]);
    const T d[4] = {dx, dy, dz, dw};
    for (int i = 0; i < 4; ++i) q[i] = q[i] + half * d[i];
    const T norm = Sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const Mask<T> unit = norm != 0.0f;
    const T r = 1.0f / norm;
    for (int i = 0; i < 4; ++i) q[i] = Select(unit, q[i] * r, q[i]);
}

// The world inverse inertia of a body turned by rot, rotT its transpose: the body's turned.
template <typename T>
LANE_INLINE Mat3<T> WorldInverseInertia(const Mat3<T>& rot, const Mat3<T>& rotT, const Mat3<T>& bodyInv)
{
    return Multiply(Multiply(rotT, bodyInv), rot);
}

// The world inverse inertia and inertia of a body turned by rot, rotT its transpose
// (CChip::RefreshWorldInertia): the inertia the inverse of the inverse where the body has mass.
// bodyInertia() is read only for massless bodies.
template <typename T, typename BodyInertia>
LANE_INLINE void WorldInertia(const Mat3<T>& rot, const Mat3<T>& rotT, const Mat3<T>& bodyInv, BodyInertia bodyInertia,
                              T invMass, Mat3<T>& inv, Mat3<T>& inertia)
{
    inv = WorldInverseInertia(rot, rotT, bodyInv);
    const Mask<T> massless = invMass == 0.0f;
    if (!Any(massless)) {
        inertia = Inverted(inv);
        return;
    }
    const Mat3<T> byBody = Multiply(Multiply(rotT, bodyInertia()), rot);
    if constexpr (kWidth<T> == 1) {
        inertia = byBody;
    } else {
        const Mat3<T> byInverse = Inverted(inv);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) inertia.m[i][k] = Select(massless, byBody.m[i][k], byInverse.m[i][k]);
    }
}

// The world matrix of a body turned by rot and moved to (x, y, z) (CChip::RefreshWorldMatrix): the
// turn's 4 x 4 matrix times the translation, every product and sum of CMatrix4::Multiply with
// its zeros and ones, handed to put(row, column, value).
template <typename T, typename Put>
LANE_INLINE void WorldMatrix(const T (&rot)[4][4], T x, T y, T z, Put put)
{
    const T zero{}, one = zero + 1.0f;
    const T t[4][4] = {{one, zero, zero, zero}, {zero, one, zero, zero}, {zero, zero, one, zero}, {x, y, z, one}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            put(i, k, rot[i][0] * t[0][k] + rot[i][1] * t[1][k] + rot[i][2] * t[2][k] + rot[i][3] * t[3][k]);
}

// ---- contact response ----

// n . ((I^-1 (r x n)) x r): the turning share of a body's inverse mass along n at arm r.
template <typename T>
LANE_INLINE T TurnShare(const Mat3<T>& invInertia, const Vec3<T>& r, const Vec3<T>& n)
{
    return Dot(n, Cross(Transform(Cross(r, n), invInertia), r));
}

template <typename T>
struct NormalTerms {
    T kk, a;    // the inverse of the inverse mass along n; the impulse's size before restitution
    Vec3<T> jn; // the normal impulse
};
// The normal impulse of a contact at depth (below 0) whose point approaches at vn (below 0)
// along n: the contact's share of sum, the depth sum of the body's contacts, weighs it twice.
// b is the bodies' inverse mass along n, eps their restitution.
template <typename T>
LANE_INLINE NormalTerms<T> NormalImpulse(const Vec3<T>& n, T vn, T depth, T sum, T b, T eps)
{
    const T w = Abs(depth / sum);
    const T kk = 1.0f / b;
    const T a = kk * w * w * vn * (1.0f + Abs(depth));
    return {kk, a, n * (-(1.0f + eps) * a)};
}

template <typename T>
struct FrictionTerms {
    Vec3<T> t, record; // the sliding direction; the friction record's part of this contact
    T jm, dm;          // the normal impulse's size; the kinetic impulse's (where slid)
    Mask<T> slid;
};
// Friction's terms that do not depend on the momenta: the normal n's direction (unit, its square
// uu), the sliding direction t of the point's velocity vr, 1.2 times the damping rho, the normal
// impulse's size jm and the impulse that stops the point. The lane kernels take them for a run
// of contacts before the momenta of any.
template <typename T>
struct FrictionPlan {
    Vec3<T> unit, t;
    T uu, rr, jm, stop;
};
// The normal's direction as friction takes it: unit, and its square uu. Contacts on one face
// share it.
template <typename T>
struct Direction {
    Vec3<T> unit;
    T uu;
};
template <typename T>
LANE_INLINE Direction<T> DirectionOf(const Vec3<T>& n)
{
    const Vec3<T> unit = Normalized(n);
    return {unit, Dot(unit, unit)};
}
template <typename T>
LANE_INLINE FrictionPlan<T> PlanFriction(const Vec3<T>& vr, const Direction<T>& dir, const NormalTerms<T>& normal, T rho)
{
    FrictionPlan<T> p;
    p.rr = 1.2f * rho;
    p.unit = dir.unit;
    p.uu = dir.uu;
    p.t = Normalized(RemoveComponent(vr, p.unit, p.uu));
    p.jm = Abs(normal.a);
    p.stop = -normal.kk * Dot(p.t, vr);
    return p;
}
// Friction at a contact after its normal impulse, in the lanes of valid: a point that the grip
// mu holds takes the impulse that stops it, a sliding one the kinetic impulse of the damping
// and a loss of turn. r is the point's arm, plan its PlanFriction.
template <typename T>
LANE_INLINE FrictionTerms<T> Friction(Momenta<T>& m, Mask<T> valid, const Vec3<T>& r, const Vec3<T>& n,
                                      const FrictionPlan<T>& plan, T mu)
{
    const Vec3<T> &unit = plan.unit, &t = plan.t;
    const T uu = plan.uu, rr = plan.rr, jm = plan.jm, stop = plan.stop;
    const Mask<T> stick = jm * mu > Length(n * m.angMom) + Abs(stop);
    const Mask<T> held = valid & stick, slid = valid & Not(stick);
    // Member by member: a braced list would clear the whole record first.
    FrictionTerms<T> out;
    out.t = t;
    out.record = t * (rr * stop);
    out.jm = jm;
    out.dm = T{};
    out.slid = slid;
    if (Any(held)) m.ApplyWhere(held, t * stop, r);
    if (Any(out.slid)) {
        const Vec3<T> lessTurn = Cross(RemoveComponent(r, unit, uu), n) * (rr * jm);
        m.ApplyWhere(out.slid, t * (-1.2f * rr * jm), r, &lessTurn);
        out.record = Select(stick, out.record, t * (-1.2f * rr * rr * jm));
        out.dm = Length(t * (stop - 0.6f * rr * jm));
    }
    return out;
}
// The same for a point at velocity vr whose damping is rho.
template <typename T>
LANE_INLINE FrictionTerms<T> Friction(Momenta<T>& m, Mask<T> valid, const Vec3<T>& r, const Vec3<T>& vr,
                                      const Vec3<T>& n, const NormalTerms<T>& normal, T mu, T rho)
{
    return Friction(m, valid, r, n, PlanFriction(vr, DirectionOf(n), normal, rho), mu);
}

// ---- the air on a chip ----

template <typename T>
struct AirForce {
    Vec3<T> force;
    T turnLoss; // the share of the angular momentum the air takes
};
// A plate against the wind: its normal turned to face rel, the velocity against the wind; rel's
// length sr, its direction unit (as CVector3::Normalize makes it) and c2, unit's cosine with nr.
template <typename T>
struct Facing {
    Vec3<T> nr, unit;
    T sr, c2;
};
template <typename T>
LANE_INLINE Facing<T> FacingWind(const Vec3<T>& normal, const Vec3<T>& rel)
{
    const Vec3<T> nr = Select(Dot(normal, rel) < 0.0f, -normal, normal);
    const T sr = Length(rel), big = Splat<T>(1e20f);
    const Vec3<T> unit = Select(sr == 0.0f, Vec3<T>{big, big, big}, rel * (1.0f / sr));
    return {nr, unit, sr, Dot(nr, unit)};
}

// ApplyFluidForces' air branch, for chips above the water facing the wind as facing says: y their
// height, h that above the water, vy their upward speed and s their speed. Only the first lanes
// lanes are chips (the power is not taken for the others).
template <typename T>
LANE_INLINE AirForce<T> AirOn(const Facing<T>& facing, T vy, T y, T h, T s, T m, T drag, T sx, T sz, float dt,
                              int lanes = kWidth<T>)
{
    const Vec3<T>& nr = facing.nr;
    const T sr = facing.sr;
    // Thinner air above 300 m.
    T k = 1.0f - (y - 300.0f) * 0.0001f;
    k = Select(k <= 0.0f, T{}, k);
    k = Select(y > 300.0f, k, Splat<T>(1.0f));
    const T rho = k * k;
    // A plate falling onto the water is held up by the air it pushes out.
    const T cushion = Abs(nr.y) * (1.0f - h * h) * dt * rho * vy * vy * facing.c2 * sz * sx * drag * 1837.5f;
    Vec3<T> f{T{}, Select((vy < 0.0f) & (h <= 1.0f), T{} + cushion, T{}), T{}};
    T c15 = facing.c2;
    if constexpr (kWidth<T> == 1) {
        c15 = c15 > 0.0f ? std::pow(c15, 1.5f) : c15;
    } else {
        // Through memory, one lane a call: the calls keep no vector live.
        float c[kWidth<T>];
        Store(c, c15);
#pragma GCC unroll 1
        for (int l = 0; l < lanes; ++l)
            if (c[l] > 0.0f) c[l] = std::pow(c[l], 1.5f);
        c15 = Load<T>(c);
    }
    f = f + -nr * (drag * sr * sr * c15 * sx * sz * 1.225f * dt * 0.5f * 30.0f * rho);
    f = Select(s < 1.0f, f + facing.unit * (-2.0f * sr * m * dt * drag * rho), f);
    return {f, 0.5f * drag * dt * rho};
}

} // namespace WORLD_LANE_SET
} // namespace world::lanes
