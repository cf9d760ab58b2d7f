/*
 * Builds the projection and view matrices from the camera's public members and hands them to a
 * matrix sink. Both are computed afresh on each apply, but the culling frustum is kept state:
 * updateFrustum has to run after the members change, since apply does not refresh it. Matrices are
 * indexed by row, then column, and multiply column vectors.
 */
#include "qel/camera.h"

#include <cmath>
#include <numbers>

#include "qel/matrix_sink.h"

namespace qel {

void Camera::apply() { apply(gl_matrix_sink()); }

void Camera::apply(IMatrixSink& sink) const
{
    sink.loadProjection(projection());
    sink.loadModelView(view());
}

void Camera::updateFrustum()
{
    frustum.update(eye, target, up, near_plane, far_plane, fovy, aspect);
}

matrix44 Camera::projection() const { return perspective_matrix(fovy, aspect, near_plane, far_plane); }

matrix44 Camera::view() const { return look_at_matrix(eye, target, up); }

matrix44 perspective_matrix(float fovy, float aspect, float near, float far)
{
    // In double, as the field of view is given in degrees to the usual perspective call.
    matrix44 m;
    const double radians = fovy / 2.0 * std::numbers::pi / 180.0;
    const double depth = double(far) - double(near);
    const double sine = std::sin(radians);
    if (depth == 0 || sine == 0 || aspect == 0) return m;
    const double cotangent = std::cos(radians) / sine;
    m.at(0, 0) = float(cotangent / aspect);
    m.at(1, 1) = float(cotangent);
    // With near 1 and far 3 this is -2 and the offset below is -3, so after division by w = -z,
    // depth runs from -1 at z = -1 to 1 at z = -3.
    m.at(2, 2) = float(-(double(far) + double(near)) / depth);
    m.at(3, 2) = -1.0f;
    m.at(2, 3) = float(-2.0 * near * far / depth);
    m.at(3, 3) = 0.0f;
    return m;
}

namespace {

void normalize3(float v[3])
{
    const float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of becoming NaN.
    if (r == 0.0f) return;
    v[0] /= r;
    v[1] /= r;
    v[2] /= r;
}

void cross3(const float a[3], const float b[3], float out[3])
{
    // out must not be a or b, as it is written while they are still being read.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

matrix44 look_at_matrix(const vector4& eye, const vector4& target, const float up[3])
{
    float forward[3] = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    normalize3(forward);
    float side[3];
    cross3(forward, up, side);
    normalize3(side);
    float u[3];
    // side and forward are perpendicular unit vectors, so u needs no normalizing. This needs an up
    // that is not parallel to forward.
    cross3(side, forward, u);

    matrix44 m;
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = side[c];
        m.at(1, c) = u[c];
        m.at(2, c) = -forward[c];
    }
    // Then the translation by -eye.
    const float e[3] = {-eye.x, -eye.y, -eye.z};
    // Only column 3 is written, so the rotation can be read in place. An eye at (0, 0, 100)
    // looking at the origin gets -100 in row 2.
    for (int r = 0; r < 3; ++r)
        m.at(r, 3) = m.at(r, 0) * e[0] + m.at(r, 1) * e[1] + m.at(r, 2) * e[2] + m.at(r, 3);
    return m;
}

vector4 view_plane_point(const int viewport[4], const matrix44& modelview, float px, float py)
{
    const int x0 = viewport[0], y0 = viewport[1], width = viewport[2], height = viewport[3];
    // Both axes share the larger extent as their scale: in an 800 x 600 viewport at 0, 0, pixel
    // (400, 0) gives vx = 0 and vy = 300 / 800 = 0.375.
    const float s = float(width - x0 > height - y0 ? width - x0 : height - y0);
    const float vx = (px - float(x0 + width) * 0.5f) / s;
    const float vy = -(py - float(y0 + height) * 0.5f) / s;
    matrix44 inverse = modelview;
    inverse.invert();
    return inverse * vector4(vx, vy, -1.4f, 1.0f);
}

} // namespace qel
