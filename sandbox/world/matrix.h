#pragma once
// Row-major 3x3 and 4x4 float matrices of the physics world. Row vectors multiply on the left
// (p' = p x M); a product A x B applies A first; translation is row 3. Angles are radians.

#include "world/vector3.h"

namespace world {

struct CQuaternion;

struct CMatrix3 {
    float m[3][3];

    CMatrix3() : m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} {}
    CMatrix3(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21,
             float a22)
        : m{{a00, a01, a02}, {a10, a11, a12}, {a20, a21, a22}}
    {
    }

    static CMatrix3 FromMatrix4(const struct CMatrix4& m4);
    void Assign(const float values[9]);
    CMatrix3 Add(const CMatrix3& b) const;
    CMatrix3 Multiply(const CMatrix3& b) const;
    CMatrix3 Transposed() const;
    // Adjugate over the determinant; the determinant is not tested.
    CMatrix3 Inverse() const;
    CMatrix3& RotateX(float a);
    CMatrix3& RotateY(float a);
    CMatrix3& RotateZ(float a);
    CMatrix3& RotateAxis(const CVector3& u, float a);
    // Row r as a vector (a chip's orientation rows are its axes in world coordinates).
    CVector3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    void SetRow(int r, const CVector3& v)
    {
        m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z;
    }
    bool operator==(const CMatrix3&) const = default;
};

struct CMatrix4 {
    float m[4][4];

    // Identity when the flag is set; zero otherwise.
    explicit CMatrix4(bool identity = true);
    // Upper-left 3x3 block row by row, the rest of the identity.
    CMatrix4(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21,
             float a22);

    void SetIdentity();
    void Assign(const float values[16]);
    static CMatrix4 FromMatrix3(const CMatrix3& r);
    CMatrix4 Multiply(const CMatrix4& b) const;
    CMatrix4 Transposed() const;
    // General inverse by cofactors; the determinant is not tested.
    CMatrix4 Inverse() const;
    CMatrix4& Translate(const CVector3& t);
    CMatrix4& RotateX(float a);
    CMatrix4& RotateY(float a);
    CMatrix4& RotateZ(float a);
    // this x the matrix of the quaternion (u sin(a/2), cos(a/2)); u is used as given.
    CMatrix4& RotateAxis(const CVector3& u, float a);
    CMatrix4& Scale(const CVector3& s);
    CQuaternion ToQuaternion() const;
    CVector3 Translation() const { return {m[3][0], m[3][1], m[3][2]}; }
    const float* Data() const { return &m[0][0]; }
    bool operator==(const CMatrix4&) const = default;
};

inline CMatrix3 operator*(const CMatrix3& a, const CMatrix3& b) { return a.Multiply(b); }
inline CMatrix4 operator*(const CMatrix4& a, const CMatrix4& b) { return a.Multiply(b); }

// (x, y, z, 1) x M, divided by w' unless w' is 0.
CVector3 TransformPoint(const CVector3& p, const CMatrix4& m);
// (x, y, z) x M.
CVector3 TransformVector(const CVector3& v, const CMatrix3& m);

} // namespace world
