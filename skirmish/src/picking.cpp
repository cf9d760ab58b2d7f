/*
 * Turns a window pixel into a direction, and a direction into a ground point by walking along it
 * over a height function. pick_ray gets its unit length by rotating the unit vector +y onto the
 * eye-to-pixel line, not by dividing by a length.
 */
#include "src/picking.h"

#include <cmath>

namespace {
constexpr float DEGREES_PER_RADIAN = 57.29582f;
}

qel::matrix44 orientation_from_direction(qel::matrix44 m, const qel::vector4& d)
{
    qel::matrix33 turn;
    turn.rotateY(90);
    qel::vector4 t = turn.transform(qel::vector4(d.x, 0, d.z, 1));
    t.normalize();
    const bool horizontal = d.x != 0 || d.z != 0;
    // A vertical d leaves no horizontal axis to normalize, so x stands in.
    if (!horizontal) t = qel::vector4(1, 0, 0, 1);
    const float a = qel::angle_between(qel::vector4(0, 1, 0, 1), d) * DEGREES_PER_RADIAN;
    m.rotate(t.x, t.y, t.z, a);
    if (!horizontal) return m;
    float hx = d.x, hz = d.z;
    const float len = std::sqrt(hx * hx + hz * hz);
    if (len != 0) hx /= len, hz /= len;
    float h = qel::angle_between_2d(-1, 0, hx, hz) * DEGREES_PER_RADIAN;
    // The sign of d.z tells the two sides of the x axis apart.
    if (d.z < 0) h = -h;
    m.rotateY(h - 90);
    return m;
}

qel::vector4 pick_ray(const qel::Camera& camera, const int viewport[4], float px, float py)
{
    const qel::vector4 q = qel::view_plane_point(viewport, camera.view(), px, py);
    const qel::vector4 d(q.x - camera.eye.x, q.y - camera.eye.y, q.z - camera.eye.z, 1);
    const qel::matrix44 r = orientation_from_direction(qel::matrix44(), d);
    return r * qel::vector4(0, 1, 0, 1);
}

qel::vector4 pick_ground(const qel::vector4& eye, const qel::vector4& dir,
                         const std::function<float(const qel::vector4&)>& height)
{
    const qel::vector4 miss(0, -10000, 0, 1);
    qel::vector4 p(eye.x, eye.y, eye.z, 1);
    const qel::vector4 step(50 * dir.x, 50 * dir.y, 50 * dir.z, 0);
    for (int i = 0; i < 50; ++i) {
        p.x += step.x, p.y += step.y, p.z += step.z;
        // Straight down from y = 120 over ground at 0, the steps reach 70, 20 and -30; the walk
        // back then takes 31 unit steps, to y = 1.
        if (!(height(p) > p.y)) continue;
        // Back to the surface: one step of 50 holds at most 50 unit steps.
        for (int k = 0; k < 51 && !(height(p) < p.y); ++k) p.x -= dir.x, p.y -= dir.y, p.z -= dir.z;
        return p;
    }
    return miss;
}
