#pragma once
// Face normals of indexed triangle lists and the corner normals smoothed from them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel/i3d/bounds.h"
#include "qel/vector4.h"

namespace qel {

// One normal (b - a) x (c - a) with w = 1 for each whole triangle of the indices, left
// unnormalised so that its length is twice the triangle's area. A triangle with an index outside
// the positions gets a zero normal.
std::vector<vector4> triangle_normals(const std::vector<vector4>& positions, const std::vector<std::uint32_t>& indices);
std::vector<vector4> triangle_normals(const std::vector<float3>& positions, const std::vector<std::uint32_t>& indices);

// For every corner of an index list, the whole triangles that use the corner's vertex, in
// ascending order. It depends on the indices only, so one serves every pose of a model.
class VertexTriangles {
public:
    VertexTriangles() = default;
    explicit VertexTriangles(const std::vector<std::uint32_t>& indices);

    std::size_t corners() const { return ranges_.size(); }
    // The triangles of corner k's vertex.
    const std::uint32_t* begin(std::size_t k) const { return triangles_.data() + ranges_[k].first; }
    const std::uint32_t* end(std::size_t k) const { return triangles_.data() + ranges_[k].second; }
    // Corner-and-triangle pairs over all corners: the comparisons one smoothing makes.
    std::uint64_t pairs() const { return pairs_; }

private:
    std::vector<std::uint32_t> triangles_; // the triangles of each used vertex, vertex by vertex
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_; // per corner, into triangles_
    std::uint64_t pairs_ = 0;
};

// One normal per corner. Corner k starts from the normal r of its own triangle k / 3 and adds
// the normal of every other triangle that uses the same vertex, differs from r and lies within
// smoothing_angle degrees of it; the sum is normalised unless it is zero. The triangles are
// visited in ascending order, so the sums repeat exactly. The lists must be those of the
// indices the face normals were made from.
std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals, const VertexTriangles& shared,
                                          float smoothing_angle);
// The same, building the lists of the indices.
std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals,
                                          const std::vector<std::uint32_t>& indices, float smoothing_angle);

} // namespace qel
