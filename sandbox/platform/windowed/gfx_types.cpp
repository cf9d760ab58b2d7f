/*
 * Builds and multiplies the matrices that take points from world to view to clip space. As vectors
 * are rows on the left, a chain is written in order of use, world * view * projection, and each
 * view axis fills a column.
 */
#include "platform/windowed/gfx_types.h"

#include <cmath>
#include <cstring>

namespace gfx {

Matrix Matrix::Identity()
{
    Matrix r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
}

Matrix Matrix::FromFloats(const float* rowMajor)
{
    Matrix r;
    std::memcpy(r.m, rowMajor, sizeof r.m);
    return r;
}

Matrix Matrix::operator*(const Matrix& b) const
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

Matrix PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    // The 1 in m[2][3] copies view depth into w, so the divided depth is q * (z - zNear) / z. With
    // zNear 1 and zFar 101, q is 1.01 and z = 101 gives 1.01 * 100 / 101 = 1.
    const float q = zFar / (zFar - zNear);
    Matrix r{};
    r.m[0][0] = xScale;
    r.m[1][1] = yScale;
    r.m[2][2] = q;
    r.m[2][3] = 1;
    r.m[3][2] = -zNear * q;
    return r;
}

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalized(const Vec3& v)
{
    const float len = std::sqrt(Dot(v, v));
    if (len == 0) return {};
    return {v.x / len, v.y / len, v.z / len};
}

} // namespace

Matrix LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up)
{
    const Vec3 z = Normalized(Sub(at, eye));
    const Vec3 x = Normalized(Cross(up, z));
    // Needs no normalizing: z and x are perpendicular and of unit length, or zero.
    const Vec3 y = Cross(z, x);
    Matrix r = Matrix::Identity();
    r.m[0][0] = x.x; r.m[0][1] = y.x; r.m[0][2] = z.x;
    r.m[1][0] = x.y; r.m[1][1] = y.y; r.m[1][2] = z.y;
    r.m[2][0] = x.z; r.m[2][1] = y.z; r.m[2][2] = z.z;
    r.m[3][0] = -Dot(x, eye);
    r.m[3][1] = -Dot(y, eye);
    r.m[3][2] = -Dot(z, eye);
    return r;
}

} // namespace gfx
