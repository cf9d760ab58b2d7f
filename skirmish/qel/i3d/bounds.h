#pragma once
// Bounding box and sphere of a set of points, and the small float tuples that models store per
// corner.

#include <array>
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

// Box over x, y, z of the points, starting at the first point (its w included); the sphere's
// centre is the box's middle (w = 1) and its radius reaches the box's maximum corner. Both stay
// as they are when there are no points.
void fit_bounds(const std::vector<vector4>& points, BoundingBox& box, BoundingSphere& sphere);
// The same over (x, y, z) triples, whose w is 1.
void fit_bounds(const std::vector<float3>& points, BoundingBox& box, BoundingSphere& sphere);

} // namespace qel
