#include "qel/matrix.h"

#include <cmath>

namespace qel {

namespace {

// Columns of the rotation about a unit axis, as 3x3 (row, column) values.
void axis_rotation(float x, float y, float z, float degrees, float out[3][3])
{
    const float a = degrees * DEG_TO_RAD;
    const float c = std::cos(a), s = std::sin(a);
    const float t = 1.0f - c;
    out[0][0] = x * x * t + c;     out[0][1] = x * y * t - z * s; out[0][2] = x * z * t + y * s;
    out[1][0] = x * y * t + z * s; out[1][1] = y * y * t + c;     out[1][2] = y * z * t - x * s;
    out[2][0] = x * z * t - y * s; out[2][1] = y * z * t + x * s; out[2][2] = z * z * t + c;
}

matrix33 from_rows(const float r[3][3])
{
    matrix33 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.at(i, j) = r[i][j];
    return out;
}

matrix44 from_rows44(const float r[3][3])
{
    matrix44 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.at(i, j) = r[i][j];
    return out;
}

void y_rotation(float degrees, float out[3][3])
{
    // Columns (c, 0, -s), (0, 1, 0), (s, 0, c).
    const float a = degrees * DEG_TO_RAD;
    const float c = std::cos(a), s = std::sin(a);
    out[0][0] = c;  out[0][1] = 0; out[0][2] = s;
    out[1][0] = 0;  out[1][1] = 1; out[1][2] = 0;
    out[2][0] = -s; out[2][1] = 0; out[2][2] = c;
}

} // namespace

matrix33 matrix33::multiply(const matrix33& b) const
{
    matrix33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += at(i, k) * b.at(k, j);
            r.at(i, j) = sum;
        }
    return r;
}

matrix33& matrix33::rotateY(float degrees)
{
    float r[3][3];
    y_rotation(degrees, r);
    return *this = multiply(from_rows(r));
}

matrix33& matrix33::rotate(float ax, float ay, float az, float degrees)
{
    float r[3][3];
    axis_rotation(ax, ay, az, degrees, r);
    return *this = multiply(from_rows(r));
}

vector4 matrix33::transform(const vector4& v) const
{
    return vector4(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                   m[2] * v.x + m[5] * v.y + m[8] * v.z, v.w);
}

vector4 matrix44::transform(const vector4& v) const
{
    return vector4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                   m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                   m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

matrix44 matrix44::multiply(const matrix44& b) const
{
    matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += at(i, k) * b.at(k, j);
            r.at(i, j) = sum;
        }
    return r;
}

matrix44& matrix44::invert()
{
    for (int i = 0; i < 4; ++i) {
        float* gi = m + 4 * i;
        const float p = gi[i];
        gi[i] = 1.0f;
        const float rp = 1.0f / p;
        for (int k = 0; k < 4; ++k) gi[k] *= rp;
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            float* gj = m + 4 * j;
            const float f = gj[i];
            gj[i] = 0.0f;
            for (int k = 0; k < 4; ++k) gj[k] -= f * gi[k];
        }
    }
    return *this;
}

matrix44& matrix44::rotateY(float degrees)
{
    float r[3][3];
    y_rotation(degrees, r);
    return *this = multiply(from_rows44(r));
}

matrix44& matrix44::rotate(float ax, float ay, float az, float degrees)
{
    float r[3][3];
    axis_rotation(ax, ay, az, degrees, r);
    return *this = multiply(from_rows44(r));
}

} // namespace qel
