#pragma once
// The axle and hinge joint rules, written once over the lane type: the one-chip solvers use
// them on floats (joint.cpp), the wide solver on vectors of joints (wide_kernels.inl).
//
// A joint point pair is pulled together by the impulse j = K^-1 u, K the sum of the two bodies'
// collision matrices at the points' arms and u the points' relative velocity from the momenta,
// half that from the stored velocities, and a bias d 10 sqrt|d| / dt towards each other. An
// axle or hinge first trades a turning impulse between its chips (the axle's brake, the hinge's
// spring and damper), then pulls the two points at +-axis together in a drawn order.

#include "world/lane_math.h"

namespace world::lanes {
inline namespace WORLD_LANE_SET {

// A jointed chip as its joints read it; its momenta are what they change. The rules below take
// any body that reads and changes a chip as this one does (the wide solver's may read its chip's
// fields where they are used).
template <typename T>
struct JointBody : Momenta<T> {
    Vec3<T> pos, vel, angVel;
    Mat3<T> rot, inv;
    T invMass;

    LANE_INLINE const Vec3<T>& Pos() const { return pos; }
    LANE_INLINE const Vec3<T>& Vel() const { return vel; }
    LANE_INLINE const Vec3<T>& AngVel() const { return angVel; }
    LANE_INLINE const Mat3<T>& Rot() const { return rot; }
    LANE_INLINE const Mat3<T>& Inv() const { return inv; }
    LANE_INLINE T InvMass() const { return invMass; }
    LANE_INLINE const Vec3<T>& Mom() const { return this->mom; }
    LANE_INLINE const Vec3<T>& AngMom() const { return this->angMom; }
    LANE_INLINE void SetAngMom(const Vec3<T>& v) { this->angMom = v; }
    // Called once a step of the rules has changed the momenta (nothing to do here).
    LANE_INLINE void Changed() const {}
};

// The terms of a joint point pair that the chips' momenta do not change (a round of joints
// changes only momenta): the points' arms, the velocity the impulse takes back apart from the
// momenta's (the bias and the stored velocities), and the inverse of the summed collision
// matrices. They can be made for many joints at once before the round solves them one by one.
template <typename T>
struct PointTerms {
    Vec3<T> oP, oC, rest;
    Inverse<T> kInv;
};
template <typename T, class B>
LANE_INLINE PointTerms<T> PointTermsOf(float dt, const B& p, const Vec3<T>& parentPoint, const B& c, const Vec3<T>& childPoint)
{
    const Vec3<T> oP = Transform(parentPoint, p.Rot());
    const Vec3<T> oC = Transform(childPoint, c.Rot());
    const Vec3<T> d = (c.Pos() + oC) - (p.Pos() + oP);
    const Inverse<T> kInv(Add(CollisionRows(c.Inv(), c.InvMass(), oC), CollisionRows(p.Inv(), p.InvMass(), oP)));
    const Vec3<T> bias = d * (10.0f * Sqrt(Length(d)) / dt);
    const Vec3<T> stored = ((c.Vel() + Cross(oC, c.AngVel())) - (p.Vel() + Cross(oP, p.AngVel()))) * (T{} + 0.5f);
    return {oP, oC, bias + stored, kInv};
}

// The impulse that pulls the two joint points of the terms t together; returns its length.
template <typename T, class B>
LANE_INLINE T SolvePoint(const PointTerms<T>& t, B& p, B& c)
{
    const Vec3<T> wC = Transform(c.AngMom(), c.Inv());
    const Vec3<T> wP = Transform(p.AngMom(), p.Inv());
    const Vec3<T> now = (c.Mom() * c.InvMass() + Cross(wC, t.oC)) - (p.Mom() * p.InvMass() + Cross(wP, t.oP));
    const Vec3<T> j = t.kInv.Apply(t.rest + now);
    p.Apply(j, t.oP);
    c.Apply(-j, t.oC);
    return Length(j);
}

// The same for the two joint points (in their chips' coordinates).
template <typename T, class B>
LANE_INLINE T SolvePoint(float dt, B& p, const Vec3<T>& parentPoint, B& c, const Vec3<T>& childPoint)
{
    return SolvePoint(PointTermsOf(dt, p, parentPoint, c, childPoint), p, c);
}

// The axis points k of a joint's chips (0: the first solved): the + ones first where plusFirst is
// set.
template <typename T>
struct AxisPointPair {
    Vec3<T> parent, child;
};
// The axis point k from the joint point less and plus the axis; OrderedAxisPoint from the joint
// point and the axis.
template <typename T>
LANE_INLINE Vec3<T> OrderedAxisPointOf(int k, const Vec3<T>& minus, const Vec3<T>& plus, Mask<T> plusFirst)
{
    return k == 0 ? Select(plusFirst, plus, minus) : Select(plusFirst, minus, plus);
}
template <typename T>
LANE_INLINE Vec3<T> OrderedAxisPoint(int k, const Vec3<T>& point, const Vec3<T>& axis, Mask<T> plusFirst)
{
    return OrderedAxisPointOf(k, point - axis, point + axis, plusFirst);
}
template <typename T>
LANE_INLINE AxisPointPair<T> AxisPointsAt(int k, const Vec3<T>& axis, const Vec3<T>& parentPoint, const Vec3<T>& childPoint,
                                          Mask<T> plusFirst)
{
    return {OrderedAxisPoint(k, parentPoint, axis, plusFirst), OrderedAxisPoint(k, childPoint, axis, plusFirst)};
}

// The two axis points' terms, in the order they are solved.
template <typename T>
struct AxisTerms {
    PointTerms<T> first, second;
};
template <typename T, class B>
LANE_INLINE AxisTerms<T> AxisTermsOf(float dt, const B& p, const B& c, const Vec3<T>& axis, const Vec3<T>& parentPoint,
                                     const Vec3<T>& childPoint, Mask<T> plusFirst)
{
    // The points' selections as OrderedAxisPoint makes them, side by side.
    const Vec3<T> pm = parentPoint - axis, pl = parentPoint + axis, cm = childPoint - axis, cl = childPoint + axis;
    return {PointTermsOf(dt, p, Select(plusFirst, pl, pm), c, Select(plusFirst, cl, cm)),
            PointTermsOf(dt, p, Select(plusFirst, pm, pl), c, Select(plusFirst, cm, cl))};
}

// The turning impulse, then the two axis points of the terms t; the sum of the points' impulse
// lengths.
template <typename T, class B>
LANE_INLINE T TurnAndAxisPoints(const AxisTerms<T>& t, B& p, B& c, const Vec3<T>& turn)
{
    p.SetAngMom(p.AngMom() - turn);
    c.SetAngMom(c.AngMom() + turn);
    const T first = SolvePoint(t.first, p, c);
    return first + SolvePoint(t.second, p, c);
}

// The same from the axis points, points(k) the AxisPointPair k. Each point's terms are made just
// before it is solved (they read nothing the turn or the first point changes), so that fewer
// values are alive at once.
template <typename T, class B, class Points>
LANE_INLINE T TurnAndPointPairs(float dt, B& p, B& c, const Vec3<T>& turn, const Points& points)
{
    p.SetAngMom(p.AngMom() - turn);
    c.SetAngMom(c.AngMom() + turn);
    p.Changed();
    const AxisPointPair<T> a = points(0);
    const T first = SolvePoint(PointTermsOf(dt, p, a.parent, c, a.child), p, c);
    p.Changed();
    const AxisPointPair<T> b = points(1);
    return first + SolvePoint(PointTermsOf(dt, p, b.parent, c, b.child), p, c);
}

// The same from the axis and the joint points.
template <typename T, class B>
LANE_INLINE T TurnAndAxisPoints(float dt, B& p, B& c, const Vec3<T>& turn, const Vec3<T>& axis, const Vec3<T>& parentPoint,
                                const Vec3<T>& childPoint, Mask<T> plusFirst)
{
    return TurnAndAxisPoints(AxisTermsOf(dt, p, c, axis, parentPoint, childPoint, plusFirst), p, c, turn);
}

// An axle's turning impulse: the difference of the chips' spins about the axis, held to the
// brake's impulse brakeDt (brake times dt).
template <typename T, class B>
LANE_INLINE Vec3<T> AxleTurn(const B& p, const B& c, const Vec3<T>& axis, T brakeDt)
{
    const Vec3<T> aw = Transform(axis, p.Rot());
    const Vec3<T> d = aw * aw * (p.AngVel() - c.AngVel());
    const T len = Length(d);
    const Vec3<T> unit = Select(len > 0.0001f, d * (1.0f / len), d);
    const Vec3<T> beta = unit * brakeDt;
    return Select(len < Length(beta), d, beta);
}

// A hinge's angle terms, which depend on the chips' turns and inertias alone: the cosine of the
// angle between the turned reference and target (as CVector3::AngleToUnit's dot product sums
// it), whether the angle is negated, and the spring's share of the two chips' inertias.
template <typename T>
struct HingeTerms {
    T cosine;
    Mask<T> negate;
    T share;
};
template <typename T>
LANE_INLINE HingeTerms<T> AngleTerms(const Vec3<T>& axis, const Vec3<T>& ref, const Vec3<T>& target, const Mat3<T>& parentRot,
                                     const Mat3<T>& childRot, const Mat3<T>& parentInertia, const Mat3<T>& childInertia,
                                     T parentMass, T childMass)
{
    const Vec3<T> ap = Transform(axis, parentRot);
    const Vec3<T> ac = Transform(axis, childRot);
    const Vec3<T> qp = Transform(ref, parentRot);
    const Vec3<T> qc = Transform(target, childRot);
    const Vec3<T> nrm = Cross(qp, ap);
    const T mix = Length(Transform(ap, parentInertia)) * childMass + Length(Transform(ac, childInertia)) * parentMass;
    return {Dot(qp, qc), Dot(qc, nrm) >= 0.0f, mix / (parentMass + childMass)};
}

// The hinge's angle error in degrees / 10 from its terms (ClampedAcos, the library's arc cosine
// called directly). HingeErrors: the same in lanes, from each lane's arc cosine, wanted only
// where the cosine is not outside [-1, 1].
constexpr float kHingePi = 3.1415927f, kHingeErrorScale = 5.729578f;
LANE_INLINE float HingeError(float cosine, bool negate)
{
    const float e = (cosine < -1.0f ? kHingePi : cosine > 1.0f ? 0.0f : __builtin_acosf(cosine)) * kHingeErrorScale;
    return negate ? -e : e;
}
template <typename T>
LANE_INLINE T HingeErrors(T cosine, Mask<T> negate, T arc)
{
    const T e = Select(cosine < -1.0f, Splat<T>(kHingePi), Select(cosine > 1.0f, T{}, arc)) * kHingeErrorScale;
    return Select(negate, -e, e);
}

// A hinge's turning impulse: the damper on the difference of the chips' angular momenta along
// the axis, and the spring on the angle error e with the given share of the inertias. The terms
// the momenta do not change: the axis turned by the parent, without its signs, and the spring's
// impulse along it.
template <typename T>
struct HingeTurnTerms {
    Vec3<T> along, spring;
};
// From the axis turned by the parent, ap.
template <typename T>
LANE_INLINE HingeTurnTerms<T> HingeTurnTermsAt(const Vec3<T>& ap, T share, T e, T spring, float dt)
{
    const T t = share * (0.5f * spring * spring * e) / dt;
    return {Abs(ap), ap * t};
}
template <typename T, class B>
LANE_INLINE HingeTurnTerms<T> HingeTurnTermsOf(const B& p, const Vec3<T>& axis, T share, T e, T spring, float dt)
{
    return HingeTurnTermsAt(Transform(axis, p.Rot()), share, e, spring, dt);
}
template <typename T, class B>
LANE_INLINE Vec3<T> HingeTurn(const HingeTurnTerms<T>& t, const B& p, const B& c, T damper)
{
    return (p.AngMom() - c.AngMom()) * t.along * damper - t.spring;
}
template <typename T, class B>
LANE_INLINE Vec3<T> HingeTurn(const B& p, const B& c, const Vec3<T>& axis, T share, T e, T spring, T damper, float dt)
{
    return HingeTurn(HingeTurnTermsOf(p, axis, share, e, spring, dt), p, c, damper);
}

} // namespace WORLD_LANE_SET
} // namespace world::lanes
