#pragma once
// Bounding box and sphere of a set of points, and the small float tuples that models store per
// corner.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "qel/vector4.h"

namespace qel {

using float2 = std::array<float, 2>;
using float3 = std::array<float, 3>;
static_assert(sizeof(float2) == 2 * sizeof(float) && sizeof(float3) == 3 * sizeof(float),
              "vertex arrays hand these to OpenGL packed");

struct BoundingBox {
    vector4 box_min;
    vector4 box_max;
};

struct BoundingSphere {
    vector4 centre;
    float radius = 0;
};

// Whether x, y and z are all finite: readers keep other points away from faces.
inline bool is_finite_point(const vector4& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool is_finite_point(const float3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Box over x, y, z of the points, starting at the first point (its w included); the sphere's
// centre is the box's middle (w = 1) and its radius reaches the box's maximum corner. Points
// that are not finite (no face draws them) are passed over. Both stay as they are when there
// are no finite points.
void fit_bounds(const std::vector<vector4>& points, BoundingBox& box, BoundingSphere& sphere);
// The same over (x, y, z) triples, whose w is 1.
void fit_bounds(const std::vector<float3>& points, BoundingBox& box, BoundingSphere& sphere);

} // namespace qel
