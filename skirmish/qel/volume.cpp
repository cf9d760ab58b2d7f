/*
 * Builds convex volumes from an apex and four base corners, and tests spheres and points against
 * them. Both builders replace the vertices first and then derive normals and box from them, so the
 * three stay in step. The sphere test reads the frustum's apex, side normals and plane distances,
 * while the point test needs just vertices, indices and triangle normals.
 */
#include "qel/volume.h"

#include "qel/matrix.h"

namespace qel {

namespace {

vector4 from3(const float v[3]) { return vector4(v[0], v[1], v[2]); }

void to3(const vector4& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// f turned about the axis by the angle in degrees.
vector4 turned(const vector4& f, const vector4& axis, float degrees)
{
    matrix33 r;
    r.rotate(axis.x, axis.y, axis.z, degrees);
    return r.transform(f);
}

} // namespace

// The first four triangles join the apex to neighbouring base corners; the last two split the
// base.
ConvexVolume::ConvexVolume()
    : vertices_(5, vector4()), normals_(6, vector4()),
      indices_{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 4, 3, 3, 2, 1}
{
}

void ConvexVolume::updateBounds()
{
    // Starting from a vertex instead of zero keeps the origin out of the box of a volume that lies
    // elsewhere.
    box_.first = box_.second = vertices_.front();
    vector4& lo = box_.first;
    vector4& hi = box_.second;
    for (const vector4& v : vertices_) {
        if (v.x < lo.x) lo.x = v.x;
        if (v.y < lo.y) lo.y = v.y;
        if (v.z < lo.z) lo.z = v.z;
        if (v.x > hi.x) hi.x = v.x;
        if (v.y > hi.y) hi.y = v.y;
        if (v.z > hi.z) hi.z = v.z;
    }
}

void ConvexVolume::updateNormals()
{
    normals_.resize(indices_.size() / 3);
    for (std::size_t i = 0; i < normals_.size(); ++i) {
        const vector4& a = vertices_[indices_[3 * i]];
        const vector4& b = vertices_[indices_[3 * i + 1]];
        const vector4& c = vertices_[indices_[3 * i + 2]];
        vector4 n = cross(b - a, c - a);
        // The cross product hands on the w of b, so it is set here.
        n.w = 1.0f;
        normals_[i] = n.normalize();
    }
}

void ViewFrustum::update(const vector4& eye, const vector4& target, const float up[3], float near,
                         float far, float fovy, float aspect)
{
    vector4 f = target - eye;
    f.normalize();
    to3(f, forward);
    apex = eye;
    near_plane = near;
    far_plane = far;

    vector4 s = cross(f, from3(up));
    s.normalize();
    vector4 u = cross(s, f);
    u.normalize();

    // Half-angles: fovy 45 and aspect 4/3 give 22.5 vertically and 30 horizontally. Each side
    // normal stands 90 degrees plus its half-angle off forward, so it points out of the pyramid.
    const float a = fovy / 2;
    const float h = fovy * aspect / 2;
    const vector4 b = turned(f, s, -90 - a);
    const vector4 t = turned(f, s, 90 + a);
    const vector4 l = turned(f, u, 90 + h);
    const vector4 r = turned(f, u, -90 - h);
    to3(b, bottom);
    to3(t, top);
    to3(l, left);
    to3(r, right);

    auto corner = [&](const vector4& p, const vector4& q) {
        vector4 v = apex - (p + q) * far;
        v.w = 1.0f;
        return v;
    };
    // Neighbouring corners share one side normal (b, r, t, then l), which is the order round the
    // base that the indices expect.
    vertices_.assign({apex, corner(l, b), corner(r, b), corner(t, r), corner(t, l)});
    updateNormals();
    updateBounds();
}

int ViewFrustum::testSphere(const vector4& centre, float radius) const
{
    const vector4 d = centre - apex;
    const float z = d.dot(from3(forward));
    if (z < near_plane - radius || z > far_plane + radius) return 0;
    // The side planes pass through the apex, so these are signed distances, positive outside. With
    // radius 5, a distance of 7 on one side returns 0, a largest distance of 3 returns 1, and -8
    // on all four returns 2.
    const float s[4] = {d.dot(from3(bottom)), d.dot(from3(top)), d.dot(from3(left)),
                        d.dot(from3(right))};
    for (float sk : s)
        if (sk > radius) return 0;
    for (float sk : s)
        if (sk > -radius) return 1;
    return 2;
}

void PickVolume::setPoints(const vector4& p0, const vector4& p1, const vector4& p2,
                           const vector4& p3, const vector4& p4)
{
    vertices_.assign({p0, p1, p2, p3, p4});
    updateNormals();
    updateBounds();
}

} // namespace qel

namespace qel {

bool volume_contains(const ConvexVolume& volume, const vector4& point)
{
    const std::vector<vector4>& v = volume.vertices();
    if (v.empty()) return false;
    // The centroid shows which side of a face is the inner one, so winding does not matter. For a
    // normal (0, 1, 0) at y = 0 and a centroid at y = 4, a point at y = -1 gives -1 against 4 and
    // is outside.
    vector4 centre(0, 0, 0, 1);
    for (const vector4& p : v) centre.x += p.x, centre.y += p.y, centre.z += p.z;
    centre.x /= float(v.size()), centre.y /= float(v.size()), centre.z /= float(v.size());
    const std::vector<std::uint32_t>& idx = volume.indices();
    const std::vector<vector4>& n = volume.normals();
    for (std::size_t k = 0; k < n.size() && 3 * k + 2 < idx.size(); ++k) {
        if (idx[3 * k] >= v.size()) continue;
        const vector4& a = v[idx[3 * k]];
        const float side_p = n[k].x * (point.x - a.x) + n[k].y * (point.y - a.y) + n[k].z * (point.z - a.z);
        const float side_c = n[k].x * (centre.x - a.x) + n[k].y * (centre.y - a.y) + n[k].z * (centre.z - a.z);
        if ((side_p > 0 && side_c < 0) || (side_p < 0 && side_c > 0)) return false;
    }
    return true;
}

} // namespace qel
