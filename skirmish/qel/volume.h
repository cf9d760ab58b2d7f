#pragma once
// Convex five-point volumes for culling and picking: the camera's view frustum and the
// pick volume of a mouse drag. Vertex 0 is the apex, 1 to 4 the base corners; the four
// side triangles and two base triangles each carry one normal.

#include <cstdint>
#include <utility>
#include <vector>

#include "qel/vector4.h"

namespace qel {

class IVolume {
public:
    virtual ~IVolume() = default;
    virtual int type() const = 0;
    virtual void update() {}
};

class ConvexVolume : public IVolume {
public:
    ConvexVolume();
    ~ConvexVolume() override = default;

    int type() const override { return 4; }
    void update() override {}
    virtual std::vector<vector4>& vertices() { return vertices_; }
    virtual std::vector<vector4>& normals() { return normals_; }
    virtual std::vector<std::uint32_t>& indices() { return indices_; }
    // box_min, box_max
    virtual std::pair<vector4, vector4>& boundingBox() { return box_; }

    const std::vector<vector4>& vertices() const { return vertices_; }
    const std::vector<vector4>& normals() const { return normals_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const vector4& box_min() const { return box_.first; }
    const vector4& box_max() const { return box_.second; }

    // Both corners over the vertices; needs at least one vertex.
    void updateBounds();

protected:
    // n = (b - a) x (c - a) per triangle, unit length unless zero, w = 1.
    void updateNormals();

    std::vector<vector4> vertices_;
    std::vector<vector4> normals_;
    std::vector<std::uint32_t> indices_;
    std::pair<vector4, vector4> box_;
};

class ViewFrustum : public ConvexVolume {
public:
    ~ViewFrustum() override = default;

    // Rebuilds the pyramid; angles in degrees.
    void update(const vector4& eye, const vector4& target, const float up[3], float near, float far,
                float fovy, float aspect);
    using ConvexVolume::update;
    // 0 outside, 1 crossing a side plane, 2 inside.
    int testSphere(const vector4& centre, float radius) const;

    vector4 apex;
    float forward[3] = {0, 0, 0};
    float bottom[3] = {0, 0, 0};
    float top[3] = {0, 0, 0};
    float left[3] = {0, 0, 0};
    float right[3] = {0, 0, 0};
    float near_plane = 1.0f;
    float far_plane = 2000.0f;
};

class PickVolume : public ConvexVolume {
public:
    ~PickVolume() override = default;

    // Apex p0 and base corners p1 to p4, copied whole; normals and box follow.
    void setPoints(const vector4& p0, const vector4& p1, const vector4& p2, const vector4& p3,
                   const vector4& p4);

    float near_plane = 0.0f;
    float far_plane = 1500.0f;
};

// Whether the point lies inside the volume or on its boundary: on the same side of every face
// as the volume's vertex centroid. Faces with a zero normal do not count.
bool volume_contains(const ConvexVolume& volume, const vector4& point);

} // namespace qel
