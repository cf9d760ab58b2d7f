#pragma once
// Row-major 3x3 and 4x4 float matrices of the physics world. Row vectors multiply on the left
// (p' = p x M); a product A x B applies A first; translation is row 3. Angles are radians.

#include <cstring>

#include "world/vector3.h"

namespace world {

struct CQuaternion;

// The 3 x 3 arithmetic of any matrix of rows m[3][3], with row vectors of x, y and z: CMatrix3
// and the physics' lanes of matrices (lane_math.h) both take it, so that both give the same bits.
template <typename M>
concept Rows3 = sizeof(M::m) == 9 * sizeof(M::m[0][0]);

template <Rows3 M>
VALUE_INLINE M Add(const M& a, const M& b)
{
    M r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][j] + b.m[i][j];
    return r;
}
// A x B, each element summed (a_i0 b_0j + a_i1 b_1j) + a_i2 b_2j; a float's rows four at a time.
template <Rows3 M>
VALUE_INLINE M Multiply(const M& a, const M& b)
{
    M r;
    if constexpr (sizeof(a.m[0][0]) == sizeof(float)) {
        typedef float Row __attribute__((vector_size(16)));
        const Row row[3] = {{b.m[0][0], b.m[0][1], b.m[0][2], 0.0f},
                            {b.m[1][0], b.m[1][1], b.m[1][2], 0.0f},
                            {b.m[2][0], b.m[2][1], b.m[2][2], 0.0f}};
        for (int i = 0; i < 3; ++i) {
            const Row v = a.m[i][0] * row[0] + a.m[i][1] * row[1] + a.m[i][2] * row[2];
            for (int j = 0; j < 3; ++j) r.m[i][j] = v[j];
        }
    } else {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    return r;
}
template <Rows3 M>
VALUE_INLINE M Transposed(const M& a)
{
    M r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    return r;
}
// v x A for a row vector v.
template <typename V, Rows3 M>
VALUE_INLINE V Transform(const V& v, const M& a)
{
    return V{v.x * a.m[0][0] + v.y * a.m[1][0] + v.z * a.m[2][0], v.x * a.m[0][1] + v.y * a.m[1][1] + v.z * a.m[2][1],
             v.x * a.m[0][2] + v.y * a.m[1][2] + v.z * a.m[2][2]};
}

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
    // Adjugate over the determinant (the lane toolkit's Inverted of one lane); the determinant
    // is not tested.
    CMatrix3 Inverse() const;
    CMatrix3& RotateX(float a);
    CMatrix3& RotateY(float a);
    CMatrix3& RotateZ(float a);
    CMatrix3& RotateAxis(const CVector3& u, float a);
    // Row r as a vector (a chip's orientation rows are its axes in world coordinates).
    CVector3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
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

// Hot in the physics step: defined here so that every caller can inline them.

inline CMatrix3 CMatrix3::FromMatrix4(const CMatrix4& m4)
{
    return {m4.m[0][0], m4.m[0][1], m4.m[0][2], m4.m[1][0], m4.m[1][1],
            m4.m[1][2], m4.m[2][0], m4.m[2][1], m4.m[2][2]};
}

inline CMatrix3 CMatrix3::Add(const CMatrix3& b) const { return world::Add(*this, b); }
inline CMatrix3 CMatrix3::Multiply(const CMatrix3& b) const { return world::Multiply(*this, b); }
inline CMatrix3 CMatrix3::Transposed() const { return world::Transposed(*this); }

inline CMatrix4::CMatrix4(bool identity)
{
    if (identity) {
        SetIdentity();
    } else {
        std::memset(m, 0, sizeof m);
    }
}

inline CMatrix4::CMatrix4(float a00, float a01, float a02, float a10, float a11, float a12, float a20,
                   float a21, float a22)
    : m{{a00, a01, a02, 0}, {a10, a11, a12, 0}, {a20, a21, a22, 0}, {0, 0, 0, 1}}
{
}

inline void CMatrix4::SetIdentity()
{
    std::memset(m, 0, sizeof m);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

inline CMatrix4 CMatrix4::FromMatrix3(const CMatrix3& r)
{
    return {r.m[0][0], r.m[0][1], r.m[0][2], r.m[1][0], r.m[1][1],
            r.m[1][2], r.m[2][0], r.m[2][1], r.m[2][2]};
}

inline CMatrix4 CMatrix4::Multiply(const CMatrix4& b) const
{
    CMatrix4 r(false);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                        m[i][3] * b.m[3][j];
    return r;
}

inline CMatrix4 CMatrix4::Transposed() const
{
    CMatrix4 r(false);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    return r;
}

inline CMatrix4& CMatrix4::Translate(const CVector3& t)
{
    CMatrix4 tm;
    tm.m[3][0] = t.x;
    tm.m[3][1] = t.y;
    tm.m[3][2] = t.z;
    return *this = Multiply(tm);
}

// The four columns' sums side by side: each lane does the scalar sums in their order.
inline CVector3 TransformPoint(const CVector3& p, const CMatrix4& a)
{
    typedef float Row __attribute__((vector_size(16)));
    Row r[4];
    std::memcpy(r, a.m, sizeof r);
    const Row h = p.x * r[0] + p.y * r[1] + p.z * r[2] + r[3];
    if (h[3] == 0.0f) return {h[0], h[1], h[2]};
    const Row q = h / h[3];
    return {q[0], q[1], q[2]};
}

inline CVector3 TransformVector(const CVector3& v, const CMatrix3& a) { return Transform(v, a); }

} // namespace world
