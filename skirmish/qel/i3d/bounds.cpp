/*
 * Turns both kinds of point into vector4 through the point_of overloads, so that one template
 * grows the box and then derives the sphere from it.
 */
#include "qel/i3d/bounds.h"

#include <algorithm>

namespace qel {

namespace {

vector4 point_of(const vector4& p) { return p; }
vector4 point_of(const float3& p) { return vector4(p[0], p[1], p[2]); }

template <class Point>
void fit(const std::vector<Point>& points, BoundingBox& box, BoundingSphere& sphere)
{
    // The box has to start at a finite point: starting at zero would pull the origin into it, and
    // a NaN would never compare its way out.
    const auto first = std::find_if(points.begin(), points.end(), [](const Point& p) { return is_finite_point(p); });
    if (first == points.end()) return;
    box.box_min = box.box_max = point_of(*first);
    for (const Point& q : points) {
        if (!is_finite_point(q)) continue;
        const vector4 p = point_of(q);
        box.box_min.x = std::min(box.box_min.x, p.x);
        box.box_min.y = std::min(box.box_min.y, p.y);
        box.box_min.z = std::min(box.box_min.z, p.z);
        box.box_max.x = std::max(box.box_max.x, p.x);
        box.box_max.y = std::max(box.box_max.y, p.y);
        box.box_max.z = std::max(box.box_max.z, p.z);
    }
    const vector4& lo = box.box_min;
    const vector4& hi = box.box_max;
    sphere.centre = vector4((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    // Half the box's diagonal: corners (0, 0, 0) and (2, 4, 4) give centre (1, 2, 2) and radius 3.
    sphere.radius = (hi - sphere.centre).length();
}

} // namespace

void fit_bounds(const std::vector<vector4>& points, BoundingBox& box, BoundingSphere& sphere)
{
    fit(points, box, sphere);
}

void fit_bounds(const std::vector<float3>& points, BoundingBox& box, BoundingSphere& sphere)
{
    fit(points, box, sphere);
}

} // namespace qel
