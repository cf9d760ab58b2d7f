/*
 * Groups a mesh's faces by material, describes the groups and casts rays against the triangles.
 * SortedByAttribute returns a reordered copy, and calling AttributeTable on that copy gives one
 * range per material id; on an unsorted mesh an id can appear in several ranges. All three methods
 * take the face count from attributes, so indices must hold three entries for each attribute, and
 * each index must lie within vertices.
 */
#include "platform/mesh_data.h"

#include <algorithm>
#include <numeric>

namespace platform {

MeshData MeshData::SortedByAttribute() const
{
    const uint32_t n = FaceCount();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Sorts face numbers, not faces, so that ids and index triples can be moved together: ids 1,
    // 0, 1, 0 give the order 1, 3, 0, 2.
    std::stable_sort(order.begin(), order.end(),
                     [this](uint32_t a, uint32_t b) { return attributes[a] < attributes[b]; });
    MeshData out;
    out.vertices = vertices;
    out.materials = materials;
    out.folder = folder;
    out.indices.reserve(indices.size());
    out.attributes.reserve(n);
    for (uint32_t f : order) {
        out.attributes.push_back(attributes[f]);
        for (int k = 0; k < 3; ++k) out.indices.push_back(indices[3 * f + k]);
    }
    return out;
}

std::vector<AttributeRange> MeshData::AttributeTable() const
{
    std::vector<AttributeRange> table;
    const uint32_t n = FaceCount();
    uint32_t lo = 0, hi = 0;
    for (uint32_t f = 0; f < n; ++f) {
        if (table.empty() || table.back().attribId != attributes[f]) {
            // A range's vertex span is known only once its last face has been seen, so it is
            // closed when the next begins, and the last one after the loop.
            if (!table.empty()) {
                table.back().vertexStart = lo;
                // The span runs from the lowest to the highest index used, gaps included: faces 0
                // 1 2 and 2 1 5 give start 0 and count 6.
                table.back().vertexCount = hi - lo + 1;
            }
            table.push_back({attributes[f], f, 0, 0, 0});
            lo = UINT32_MAX;
            hi = 0;
        }
        ++table.back().faceCount;
        for (int k = 0; k < 3; ++k) {
            lo = std::min(lo, indices[3 * f + k]);
            hi = std::max(hi, indices[3 * f + k]);
        }
    }
    if (!table.empty()) {
        table.back().vertexStart = lo;
        table.back().vertexCount = hi - lo + 1;
    }
    return table;
}

bool MeshData::IntersectRay(const MeshVec3& o, const MeshVec3& d, RayHit* hit) const
{
    // Moeller-Trumbore in double precision: rays are cast from far away (100000 above the land).
    bool found = false;
    double best = 0.0;
    const uint32_t n = FaceCount();
    for (uint32_t f = 0; f < n; ++f) {
        const MeshVec3& a = vertices[indices[3 * f]].pos;
        const MeshVec3& b = vertices[indices[3 * f + 1]].pos;
        const MeshVec3& c = vertices[indices[3 * f + 2]].pos;
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const double p[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2], d.x * e2[1] - d.y * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // Zero means the ray is parallel to the triangle or the triangle has no area. Either sign
        // passes, which is why both windings are hit.
        if (det == 0.0) continue;
        const double inv = 1.0 / det;
        const double s[3] = {double(o.x) - a.x, double(o.y) - a.y, double(o.z) - a.z};
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
        // u and v are the weights of corners b and c; a point is inside when neither is negative
        // and their sum is at most 1.
        if (u < 0.0 || u > 1.0) continue;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const double v = (d.x * q[0] + d.y * q[1] + d.z * q[2]) * inv;
        if (v < 0.0 || u + v > 1.0) continue;
        const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
        if (t < 0.0) continue;
        // The strict comparison leaves the lowest face number in place when two faces are equally
        // near.
        if (!found || t < best) {
            found = true;
            best = t;
            if (hit != nullptr) hit->face = f;
        }
    }
    // t counts lengths of d: with d of length 2, a face 10 units away gives 5. On a miss, hit is
    // left untouched.
    if (found && hit != nullptr) hit->distance = static_cast<float>(best);
    return found;
}

} // namespace platform
