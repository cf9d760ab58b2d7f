#pragma once
// Quaternion (x, y, z, w), w the scalar part. A rotation by a about unit axis u is (u sin(a/2), cos(a/2)).

#include <cmath>

#include "world/matrix.h"

namespace world {

struct CQuaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr CQuaternion() = default;
    constexpr CQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    static CQuaternion FromAxisAngle(const CVector3& u, float a);

    // Hamilton product q1 q2.
    static CQuaternion Multiply(const CQuaternion& q1, const CQuaternion& q2);
    // q / |q|; a quaternion of norm 0 is returned unchanged.
    CQuaternion Normalized() const;
    CMatrix4 ToMatrix4() const;
    // The turn as a matrix: the lane toolkit's TurnMatrix of one lane.
    CMatrix3 ToMatrix3() const;
    bool operator==(const CQuaternion&) const = default;
};

// Hot in the physics step: defined here so that every caller can inline them.

inline CQuaternion CQuaternion::Multiply(const CQuaternion& a, const CQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline CQuaternion CQuaternion::Normalized() const
{
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n == 0.0f) return *this;
    const float r = 1.0f / n;
    return {x * r, y * r, z * r, w * r};
}

inline CMatrix4 CQuaternion::ToMatrix4() const { return CMatrix4::FromMatrix3(ToMatrix3()); }

} // namespace world
