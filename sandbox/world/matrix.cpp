/*
 * Builds turns, scales and inverses for the 3x3 and 4x4 matrices, and reads a turn back as a
 * quaternion. The rotating and scaling methods share one pattern: a small matrix is made,
 * multiplied on the right and stored over this one, so with row vectors each call acts after those
 * before it and their order matters. Inverse and ToQuaternion leave the matrix unchanged. Nothing
 * here makes the rows orthogonal again, so rounding from many turns adds up.
 */
#include "world/matrix.h"

#include <cmath>
#include <cstring>

#include "world/lane_math.h"
#include "world/quaternion.h"

namespace world {

namespace {

// The turns by a about x, y and z (row vectors).
CMatrix3 TurnX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, c, s, 0, -s, c};
}
CMatrix3 TurnY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    // A positive quarter turn takes z to x and x to -z, so the minus stands in the first row, not
    // below the diagonal as for x and z.
    return {c, 0, -s, 0, 1, 0, s, 0, c};
}
CMatrix3 TurnZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

} // namespace

// ---- CMatrix3 ----

void CMatrix3::Assign(const float values[9]) { std::memcpy(m, values, sizeof m); }

CMatrix3 CMatrix3::Inverse() const { return lanes::Matrix(lanes::Inverted(lanes::Lanes1(*this))); }

CMatrix3& CMatrix3::RotateX(float a) { return *this = Multiply(TurnX(a)); }

CMatrix3& CMatrix3::RotateY(float a) { return *this = Multiply(TurnY(a)); }

CMatrix3& CMatrix3::RotateZ(float a) { return *this = Multiply(TurnZ(a)); }

CMatrix3& CMatrix3::RotateAxis(const CVector3& u, float a)
{
    return *this = Multiply(CQuaternion::FromAxisAngle(u, a).ToMatrix3());
}

// ---- CMatrix4 ----

void CMatrix4::Assign(const float values[16]) { std::memcpy(m, values, sizeof m); }

CMatrix4 CMatrix4::Inverse() const
{
    const float* a = &m[0][0];
    float inv[16];
    // Same flat layout as a, element (i, j) at 4i + j, but transposed: inv[4i + j] is the signed
    // cofactor of a[4j + i]. So inv[4] belongs to a[1] and uses nothing from row 0 or column 1.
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
    // Expansion along the top row, whose cofactors are already there as the first column of inv.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A zero determinant makes this infinite, and the result then holds infinities or NaNs.
    const float r = 1.0f / det;
    CMatrix4 out(false);
    float* o = &out.m[0][0];
    for (int i = 0; i < 16; ++i) o[i] = inv[i] * r;
    return out;
}

// The product covers row 3 too, so the translation swings about the origin: (0, 1, 0) becomes (0,
// 0, 1) after a quarter turn about x.
CMatrix4& CMatrix4::RotateX(float a) { return *this = Multiply(CMatrix4::FromMatrix3(TurnX(a))); }

CMatrix4& CMatrix4::RotateY(float a) { return *this = Multiply(CMatrix4::FromMatrix3(TurnY(a))); }

CMatrix4& CMatrix4::RotateZ(float a) { return *this = Multiply(CMatrix4::FromMatrix3(TurnZ(a))); }

CMatrix4& CMatrix4::RotateAxis(const CVector3& u, float a)
{
    return *this = Multiply(CQuaternion::FromAxisAngle(u, a).ToMatrix4());
}

// Scales columns, the translation's included: a translation of (1, 2, 3) scaled by (2, 2, 2)
// becomes (2, 4, 6).
CMatrix4& CMatrix4::Scale(const CVector3& s)
{
    return *this = Multiply({s.x, 0, 0, 0, s.y, 0, 0, 0, s.z});
}

// Reads only the upper 3x3, which must be a pure rotation: a scale is not divided out and would
// distort the result.
CQuaternion CMatrix4::ToQuaternion() const
{
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t >= 0.0f) {
        // For a rotation the trace is 4ww - 1, so s is 2w and at least 1 here. The identity has t
        // = 3, s = 2 and gives (0, 0, 0, 1).
        const float s = std::sqrt(t + 1.0f);
        const float e = 0.5f / s;
        return {(m[1][2] - m[2][1]) * e, (m[2][0] - m[0][2]) * e, (m[0][1] - m[1][0]) * e, s * 0.5f};
    }
    // With a negative trace w is below 1/2 and may be 0, so the division uses the largest of x, y
    // and z instead, which is then above 1/2. A half turn about x has the diagonal (1, -1, -1): i
    // = 0, s = 2, and the result is (1, 0, 0, 0).
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    // The largest diagonal i and the two after it, cyclically.
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float e = 0.5f / s;
    float q[3];
    q[i] = s * 0.5f;
    q[j] = e * (m[j][i] + m[i][j]);
    q[k] = e * (m[k][i] + m[i][k]);
    return {q[0], q[1], q[2], e * (m[j][k] - m[k][j])};
}

} // namespace world
