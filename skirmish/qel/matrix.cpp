/*
 * Multiplies, rotates and inverts matrices and transforms vectors. Both sizes share the product
 * and post_rotate templates, which reach elements by row and column through at(); transform and
 * invert index the column-by-column storage directly. A rotation is built as a 3x3 block and
 * multiplied on the right, so the rotation added last acts first on a vector.
 */
#include "qel/matrix.h"

#include <cmath>

namespace qel {

namespace {

// A rotation as 3x3 (row, column) values.
struct rotation3 {
    float r[3][3];
};

// The rotation about a unit axis.
rotation3 axis_rotation(float x, float y, float z, float degrees)
{
    rotation3 rot;
    float (&out)[3][3] = rot.r;
    const float a = degrees * DEG_TO_RAD;
    const float c = std::cos(a), s = std::sin(a);
    const float t = 1.0f - c;
    // Rodrigues' formula, which is a pure rotation only for an axis of length 1. Axis (0, 0, 1)
    // and 90 degrees give c = 0, s = 1, t = 1 and the rows (0, -1, 0), (1, 0, 0), (0, 0, 1) up to
    // rounding: x turns towards y.
    out[0][0] = x * x * t + c;     out[0][1] = x * y * t - z * s; out[0][2] = x * z * t + y * s;
    out[1][0] = x * y * t + z * s; out[1][1] = y * y * t + c;     out[1][2] = y * z * t - x * s;
    out[2][0] = x * z * t - y * s; out[2][1] = y * z * t + x * s; out[2][2] = z * z * t + c;
    return rot;
}

// Equals axis_rotation about (0, 1, 0) without the zero terms, and its middle element is exactly 1
// rather than a rounded t + c.
rotation3 y_rotation(float degrees)
{
    rotation3 rot;
    float (&out)[3][3] = rot.r;
    // Columns (c, 0, -s), (0, 1, 0), (s, 0, c).
    const float a = degrees * DEG_TO_RAD;
    const float c = std::cos(a), s = std::sin(a);
    out[0][0] = c;  out[0][1] = 0; out[0][2] = s;
    out[1][0] = 0;  out[1][1] = 1; out[1][2] = 0;
    out[2][0] = -s; out[2][1] = 0; out[2][2] = c;
    return rot;
}

// a x b of two n x n matrices, each element summed in the order of k.
template <int n, typename Matrix>
Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix r;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) sum += a.at(i, k) * b.at(k, j);
            r.at(i, j) = sum;
        }
    return r;
}

// m post-multiplied by the rotation; a 4x4 takes it in its upper left corner.
template <typename Matrix>
Matrix& post_rotate(Matrix& m, const rotation3& rot)
{
    // Starts as the identity, so for a 4x4 the product leaves the last column of m, its
    // translation, as it was.
    Matrix rotation;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation.at(i, j) = rot.r[i][j];
    return m = m.multiply(rotation);
}

} // namespace

matrix33 matrix33::multiply(const matrix33& b) const { return product<3>(*this, b); }

matrix33& matrix33::rotateY(float degrees)
{
    return post_rotate(*this, y_rotation(degrees));
}

matrix33& matrix33::rotate(float ax, float ay, float az, float degrees)
{
    return post_rotate(*this, axis_rotation(ax, ay, az, degrees));
}

vector4 matrix33::transform(const vector4& v) const
{
    return vector4(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                   m[2] * v.x + m[5] * v.y + m[8] * v.z, v.w);
}

vector4 matrix44::transform(const vector4& v) const
{
    // The translation in m[12] to m[14] is multiplied by w: it moves points with w = 1 and leaves
    // directions with w = 0 alone. The result is not divided by its w.
    return vector4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                   m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                   m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

matrix44 matrix44::multiply(const matrix44& b) const { return product<4>(*this, b); }

matrix44& matrix44::invert()
{
    for (int i = 0; i < 4; ++i) {
        // gi is column i. Eliminating by columns gives the same inverse as by rows, because
        // transposing and inverting can be swapped.
        float* gi = m + 4 * i;
        // The pivot must not be 0 when its turn comes, or the reciprocal is infinite and spreads
        // through the matrix.
        const float p = gi[i];
        // The inverse is built in the places that elimination frees. Putting 1 here before scaling
        // leaves 1 / p: a pivot of 2 ends as 0.5.
        gi[i] = 1.0f;
        const float rp = 1.0f / p;
        for (int k = 0; k < 4; ++k) gi[k] *= rp;
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            float* gj = m + 4 * j;
            // f is read before its place is zeroed; the loop then stores 0 - f * gi[i] there,
            // which belongs to the inverse.
            const float f = gj[i];
            gj[i] = 0.0f;
            for (int k = 0; k < 4; ++k) gj[k] -= f * gi[k];
        }
    }
    return *this;
}

matrix44& matrix44::rotateY(float degrees)
{
    return post_rotate(*this, y_rotation(degrees));
}

matrix44& matrix44::rotate(float ax, float ay, float az, float degrees)
{
    return post_rotate(*this, axis_rotation(ax, ay, az, degrees));
}

} // namespace qel
