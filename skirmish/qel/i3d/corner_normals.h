#pragma once
// Face normals of indexed triangle lists and the corner normals smoothed from them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel/i3d/bounds.h"
#include "qel/vector4.h"

namespace qel {

// One normal (b - a) x (c - a) with w = 1 for each whole triangle of the indices, left
// unnormalised so that its length is twice the triangle's area. A triangle with an index outside
// the positions gets a zero normal.
std::vector<vector4> triangle_normals(const std::vector<vector4>& positions, const std::vector<std::uint32_t>& indices);
std::vector<vector4> triangle_normals(const std::vector<float3>& positions, const std::vector<std::uint32_t>& indices);

// Smoothing compares each corner with every triangle of its vertex: a vertex shared by more
// triangles than any modelled surface has (a hostile fan or a face repeated thousands of times)
// would make it quadratic, so such a vertex keeps its triangles' own normals.
constexpr std::size_t MAX_SMOOTHED_TRIANGLES_PER_VERTEX = 256;

// One normal per index. Corner k starts from the normal r of its own triangle k / 3 and adds the
// normal of every other triangle that uses the same vertex, differs from r and lies within
// smoothing_angle degrees of it; the sum is normalised unless it is zero. The triangles are
// visited in ascending order, so the sums repeat exactly. At a vertex of more than
// MAX_SMOOTHED_TRIANGLES_PER_VERTEX triangles the sum is r alone.
std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals,
                                          const std::vector<std::uint32_t>& indices, float smoothing_angle);

} // namespace qel
