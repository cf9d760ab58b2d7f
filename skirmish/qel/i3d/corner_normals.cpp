#include "qel/i3d/corner_normals.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace qel {

namespace {

template <class Point>
vector4 position_of(const std::vector<Point>& positions, std::uint32_t i, bool& ok)
{
    if (i >= positions.size()) {
        ok = false;
        return vector4();
    }
    if constexpr (std::is_same_v<Point, vector4>)
        return positions[i];
    else
        return vector4(positions[i][0], positions[i][1], positions[i][2]);
}

template <class Point>
std::vector<vector4> normals_of(const std::vector<Point>& positions, const std::vector<std::uint32_t>& indices)
{
    std::vector<vector4> out;
    out.reserve(indices.size() / 3);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        bool ok = true;
        const vector4 a = position_of(positions, indices[t], ok);
        const vector4 b = position_of(positions, indices[t + 1], ok);
        const vector4 c = position_of(positions, indices[t + 2], ok);
        out.push_back(ok ? cross(b - a, c - a) : vector4(0, 0, 0, 1));
    }
    return out;
}

bool differs(const vector4& a, const vector4& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

} // namespace

std::vector<vector4> triangle_normals(const std::vector<vector4>& positions, const std::vector<std::uint32_t>& indices)
{
    return normals_of(positions, indices);
}

std::vector<vector4> triangle_normals(const std::vector<float3>& positions, const std::vector<std::uint32_t>& indices)
{
    return normals_of(positions, indices);
}

std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals,
                                          const std::vector<std::uint32_t>& indices, float smoothing_angle)
{
    const float limit = smoothing_angle * DEG_TO_RAD;
    const std::size_t triangles = std::min(face_normals.size(), indices.size() / 3);

    // (vertex, triangle) for every distinct vertex of every triangle, sorted: the triangles that
    // use a vertex, in ascending order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uses;
    uses.reserve(3 * triangles);
    for (std::uint32_t j = 0; j < triangles; ++j) {
        const std::uint32_t a = indices[3 * j], b = indices[3 * j + 1], c = indices[3 * j + 2];
        uses.emplace_back(a, j);
        if (b != a) uses.emplace_back(b, j);
        if (c != a && c != b) uses.emplace_back(c, j);
    }
    std::sort(uses.begin(), uses.end());

    std::vector<float3> out;
    out.reserve(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        // A corner of a trailing partial triangle has no normal of its own.
        const vector4 r = k / 3 < face_normals.size() ? face_normals[k / 3] : vector4(0, 0, 0, 0);
        vector4 sum = r;
        const std::uint32_t v = indices[k];
        const auto first = std::lower_bound(uses.begin(), uses.end(), std::make_pair(v, std::uint32_t(0)));
        const auto last = std::upper_bound(first, uses.end(), std::make_pair(v, UINT32_MAX));
        if (std::size_t(last - first) <= MAX_SMOOTHED_TRIANGLES_PER_VERTEX) {
            for (auto it = first; it != last; ++it) {
                const vector4& f = face_normals[it->second];
                if (differs(f, r) && angle_between(r, f) <= limit) sum += f;
            }
        }
        sum.normalize();
        out.push_back({sum.x, sum.y, sum.z});
    }
    return out;
}

} // namespace qel
