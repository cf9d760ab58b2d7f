#pragma once
// Quaternion (x, y, z, w), w the scalar part. A rotation by a about unit axis u is (u sin(a/2), cos(a/2)).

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
    CMatrix3 ToMatrix3() const;
    bool operator==(const CQuaternion&) const = default;
};

} // namespace world
