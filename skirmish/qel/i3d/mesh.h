#pragma once
// Triangle meshes: indexed positions with one normal and one texture coordinate per corner,
// missing normals smoothed within an angle, and a bounding box and sphere. Meshes are shared
// by intrusive reference counts.

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

#include "qel/i3d/bounds.h"
#include "qel/vector4.h"

namespace qel {

class IMesh {
public:
    virtual ~IMesh() = default;
    virtual void draw() = 0;
    // Vertex positions (w = 1).
    virtual std::vector<vector4>& positions() = 0;
    // One unit normal per triangle (w = 0).
    virtual std::vector<vector4>& faceNormals() = 0;
    // One normal per triangle corner.
    virtual std::vector<float3>& cornerNormals() = 0;
    // One (u, v) per triangle corner.
    virtual std::vector<float2>& texCoords() = 0;
    // Vertex indices, three per triangle.
    virtual std::vector<std::uint32_t>& indices() = 0;
    virtual const BoundingSphere& boundingSphere() const = 0;
    virtual const BoundingBox& boundingBox() const = 0;
    virtual void addRef() = 0;
    // Deletes the mesh when the last reference goes.
    virtual void release() = 0;
    virtual std::uint32_t refCount() const = 0;
};

inline void intrusive_ptr_add_ref(IMesh* m) { m->addRef(); }
inline void intrusive_ptr_release(IMesh* m) { m->release(); }
using MeshPtr = boost::intrusive_ptr<IMesh>;

// A mesh that keeps its data and draws nothing.
class Mesh : public IMesh {
public:
    Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void draw() override {}
    std::vector<vector4>& positions() override { return vertex_positions; }
    std::vector<vector4>& faceNormals() override { return face_normals; }
    std::vector<float3>& cornerNormals() override { return corner_normals; }
    std::vector<float2>& texCoords() override { return tex_coords; }
    std::vector<std::uint32_t>& indices() override { return vertex_indices; }
    const BoundingSphere& boundingSphere() const override { return sphere; }
    const BoundingBox& boundingBox() const override { return box; }
    void addRef() override { ++ref_count; }
    void release() override
    {
        if (--ref_count == 0) delete this;
    }
    std::uint32_t refCount() const override { return ref_count; }

    // Frees the vertex data and resets the bounds and the smoothing angle; the corner positions
    // and the face count stay.
    virtual void clear();
    // Counts the faces, then computes the missing normals and the bounds.
    virtual void build();
    // Face normals and smoothed corner normals where the mesh has none.
    virtual void computeNormals();
    virtual void computeBounds();

    std::uint32_t ref_count = 0;
    std::vector<vector4> vertex_positions;
    std::vector<float3> corner_positions;
    std::vector<vector4> face_normals;
    std::vector<float3> corner_normals;
    std::vector<float2> tex_coords;
    std::vector<std::uint32_t> vertex_indices;
    BoundingBox box;
    BoundingSphere sphere;
    std::uint32_t face_count = 0;
    // Degrees: neighbouring faces within it share smoothed corner normals.
    float smoothing_angle = 0;
};

// A mesh drawn from one packed array of corner positions, normals and texture coordinates.
class VertexArrayMesh : public Mesh {
public:
    ~VertexArrayMesh() override = default;
    void draw() override;
    // Builds as a mesh, then packs 3F corner positions, 3F corner normals and 3F texture
    // coordinates for F faces; sections the mesh has fewer of are filled with zeros.
    void build() override;

    std::vector<float> packed;
};

} // namespace qel
