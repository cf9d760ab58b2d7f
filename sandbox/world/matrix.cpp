#include "world/matrix.h"

#include <cmath>
#include <cstring>

#include "world/quaternion.h"

namespace world {

// ---- CMatrix3 ----

CMatrix3 CMatrix3::FromMatrix4(const CMatrix4& m4)
{
    return {m4.m[0][0], m4.m[0][1], m4.m[0][2], m4.m[1][0], m4.m[1][1],
            m4.m[1][2], m4.m[2][0], m4.m[2][1], m4.m[2][2]};
}

void CMatrix3::Assign(const float values[9]) { std::memcpy(m, values, sizeof m); }

CMatrix3 CMatrix3::Add(const CMatrix3& b) const
{
    CMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][j] + b.m[i][j];
    return r;
}

CMatrix3 CMatrix3::Multiply(const CMatrix3& b) const
{
    CMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
}

CMatrix3 CMatrix3::Transposed() const
{
    return {m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]};
}

CMatrix3 CMatrix3::Inverse() const
{
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    const float r = 1.0f / det;
    return {c00 * r,
            (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r,
            (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r,
            c01 * r,
            (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r,
            (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r,
            c02 * r,
            (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r,
            (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r};
}

CMatrix3& CMatrix3::RotateX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({1, 0, 0, 0, c, s, 0, -s, c});
}

CMatrix3& CMatrix3::RotateY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({c, 0, -s, 0, 1, 0, s, 0, c});
}

CMatrix3& CMatrix3::RotateZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({c, s, 0, -s, c, 0, 0, 0, 1});
}

CMatrix3& CMatrix3::RotateAxis(const CVector3& u, float a)
{
    return *this = Multiply(CQuaternion::FromAxisAngle(u, a).ToMatrix3());
}

// ---- CMatrix4 ----

CMatrix4::CMatrix4(bool identity)
{
    if (identity) {
        SetIdentity();
    } else {
        std::memset(m, 0, sizeof m);
    }
}

CMatrix4::CMatrix4(float a00, float a01, float a02, float a10, float a11, float a12, float a20,
                   float a21, float a22)
    : m{{a00, a01, a02, 0}, {a10, a11, a12, 0}, {a20, a21, a22, 0}, {0, 0, 0, 1}}
{
}

void CMatrix4::SetIdentity()
{
    std::memset(m, 0, sizeof m);
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void CMatrix4::Assign(const float values[16]) { std::memcpy(m, values, sizeof m); }

CMatrix4 CMatrix4::FromMatrix3(const CMatrix3& r)
{
    return {r.m[0][0], r.m[0][1], r.m[0][2], r.m[1][0], r.m[1][1],
            r.m[1][2], r.m[2][0], r.m[2][1], r.m[2][2]};
}

CMatrix4 CMatrix4::Multiply(const CMatrix4& b) const
{
    CMatrix4 r(false);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                        m[i][3] * b.m[3][j];
    return r;
}

CMatrix4 CMatrix4::Transposed() const
{
    CMatrix4 r(false);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    return r;
}

CMatrix4 CMatrix4::Inverse() const
{
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
             a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
             a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
              a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
              a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const float r = 1.0f / det;
    CMatrix4 out(false);
    float* o = &out.m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * r;
    return out;
}

CMatrix4& CMatrix4::Translate(const CVector3& t)
{
    CMatrix4 tm;
    tm.m[3][0] = t.x;
    tm.m[3][1] = t.y;
    tm.m[3][2] = t.z;
    return *this = Multiply(tm);
}

CMatrix4& CMatrix4::RotateX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({1, 0, 0, 0, c, s, 0, -s, c});
}

CMatrix4& CMatrix4::RotateY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({c, 0, -s, 0, 1, 0, s, 0, c});
}

CMatrix4& CMatrix4::RotateZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return *this = Multiply({c, s, 0, -s, c, 0, 0, 0, 1});
}

CMatrix4& CMatrix4::RotateAxis(const CVector3& u, float a)
{
    return *this = Multiply(CQuaternion::FromAxisAngle(u, a).ToMatrix4());
}

CMatrix4& CMatrix4::Scale(const CVector3& s)
{
    return *this = Multiply({s.x, 0, 0, 0, s.y, 0, 0, 0, s.z});
}

CQuaternion CMatrix4::ToQuaternion() const
{
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t >= 0.0f) {
        const float s = std::sqrt(t + 1.0f);
        const float e = 0.5f / s;
        return {(m[1][2] - m[2][1]) * e, (m[2][0] - m[0][2]) * e, (m[0][1] - m[1][0]) * e, s * 0.5f};
    }
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    if (i == 0) {
        const float s = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
        const float e = 0.5f / s;
        return {s * 0.5f, e * (m[1][0] + m[0][1]), e * (m[2][0] + m[0][2]), e * (m[1][2] - m[2][1])};
    }
    if (i == 1) {
        const float s = std::sqrt(m[1][1] - m[2][2] - m[0][0] + 1.0f);
        const float e = 0.5f / s;
        return {e * (m[1][0] + m[0][1]), s * 0.5f, e * (m[2][1] + m[1][2]), e * (m[2][0] - m[0][2])};
    }
    const float s = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
    const float e = 0.5f / s;
    return {e * (m[2][0] + m[0][2]), e * (m[2][1] + m[1][2]), s * 0.5f, e * (m[0][1] - m[1][0])};
}

// ---- transforms ----

CVector3 TransformPoint(const CVector3& p, const CMatrix4& a)
{
    const float x = p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0] + a.m[3][0];
    const float y = p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1] + a.m[3][1];
    const float z = p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2] + a.m[3][2];
    const float w = p.x * a.m[0][3] + p.y * a.m[1][3] + p.z * a.m[2][3] + a.m[3][3];
    if (w == 0.0f) return {x, y, z};
    return {x / w, y / w, z / w};
}

CVector3 TransformVector(const CVector3& v, const CMatrix3& a)
{
    return {v.x * a.m[0][0] + v.y * a.m[1][0] + v.z * a.m[2][0],
            v.x * a.m[0][1] + v.y * a.m[1][1] + v.z * a.m[2][1],
            v.x * a.m[0][2] + v.y * a.m[1][2] + v.z * a.m[2][2]};
}

} // namespace world
