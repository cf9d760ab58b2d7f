#include "qel/i3d/corner_normals.h"

#include <algorithm>
#include <cmath>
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

// Whether the arc cosine of a cosine is at most the limit, as angle_between decides it, mostly
// without the arc cosine: away from the limit's own cosine the answer cannot differ, as the
// arc cosine is monotonic and its rounding far finer than the margin.
class AngleLimit {
public:
    explicit AngleLimit(float limit)
        : limit_(limit), cosine_(std::cos(double(limit))), quick_(limit > 0.001f && limit < 3.0f)
    {
    }
    bool within(float cosine) const
    {
        if (!(cosine >= -1.0f && cosine <= 1.0f)) return false; // its arc cosine is not a number
        if (quick_ && cosine > cosine_ + kMargin) return true;
        if (quick_ && cosine < cosine_ - kMargin) return false;
        return std::acos(cosine) <= limit_;
    }

private:
    static constexpr double kMargin = 1e-4;
    float limit_;
    double cosine_;
    bool quick_;
};

} // namespace

std::vector<vector4> triangle_normals(const std::vector<vector4>& positions, const std::vector<std::uint32_t>& indices)
{
    return normals_of(positions, indices);
}

std::vector<vector4> triangle_normals(const std::vector<float3>& positions, const std::vector<std::uint32_t>& indices)
{
    return normals_of(positions, indices);
}

VertexTriangles::VertexTriangles(const std::vector<std::uint32_t>& indices)
{
    // (vertex, triangle) for every distinct vertex of every whole triangle, sorted: the
    // triangles that use a vertex, in ascending order.
    const std::size_t triangles = indices.size() / 3;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uses;
    uses.reserve(3 * triangles);
    for (std::uint32_t j = 0; j < triangles; ++j) {
        const std::uint32_t a = indices[3 * j], b = indices[3 * j + 1], c = indices[3 * j + 2];
        uses.emplace_back(a, j);
        if (b != a) uses.emplace_back(b, j);
        if (c != a && c != b) uses.emplace_back(c, j);
    }
    std::sort(uses.begin(), uses.end());
    triangles_.reserve(uses.size());
    for (const auto& use : uses) triangles_.push_back(use.second);

    ranges_.reserve(indices.size());
    for (const std::uint32_t v : indices) {
        const auto first = std::lower_bound(uses.begin(), uses.end(), std::make_pair(v, std::uint32_t(0)));
        const auto last = std::upper_bound(first, uses.end(), std::make_pair(v, UINT32_MAX));
        ranges_.emplace_back(std::uint32_t(first - uses.begin()), std::uint32_t(last - uses.begin()));
        pairs_ += std::uint64_t(last - first);
    }
}

std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals, const VertexTriangles& shared,
                                          float smoothing_angle)
{
    const AngleLimit limit(smoothing_angle * DEG_TO_RAD);
    // The angle between r and f is acos(r . f / (|r| |f|)), as angle_between computes it.
    std::vector<float> lengths;
    lengths.reserve(face_normals.size());
    for (const vector4& f : face_normals) lengths.push_back(f.length());
    std::vector<float3> out;
    out.reserve(shared.corners());
    for (std::size_t k = 0; k < shared.corners(); ++k) {
        // A corner of a trailing partial triangle has no normal of its own.
        const bool own = k / 3 < face_normals.size();
        const vector4 r = own ? face_normals[k / 3] : vector4(0, 0, 0, 0);
        const float r_length = own ? lengths[k / 3] : 0.0f;
        vector4 sum = r;
        for (const std::uint32_t* t = shared.begin(k); t != shared.end(k); ++t) {
            if (*t >= face_normals.size()) continue;
            const vector4& f = face_normals[*t];
            if (differs(f, r) && limit.within(r.dot(f) / (r_length * lengths[*t]))) sum += f;
        }
        sum.normalize();
        out.push_back({sum.x, sum.y, sum.z});
    }
    return out;
}

std::vector<float3> smooth_corner_normals(const std::vector<vector4>& face_normals,
                                          const std::vector<std::uint32_t>& indices, float smoothing_angle)
{
    return smooth_corner_normals(face_normals, VertexTriangles(indices), smoothing_angle);
}

} // namespace qel
