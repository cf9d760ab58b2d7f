#pragma once
// A triangle mesh in system memory, as read from a ".x" file: vertices, faces with a material
// id each, materials, the attribute-sorted face ranges and a nearest-hit ray query.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MeshVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    bool operator==(const MeshVec3&) const = default;
};

// Position first, then normal and texture coordinates (32 bytes).
struct MeshVertex {
    MeshVec3 pos;
    MeshVec3 normal;
    float u = 0.0f, v = 0.0f;
};

struct MeshMaterial {
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // r, g, b, a
    float power = 0.0f;
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float emissive[3] = {0.0f, 0.0f, 0.0f};
    std::string texture; // file name as written in the file; empty when none
};

// A run of faces of one material after sorting by attribute.
struct AttributeRange {
    uint32_t attribId = 0;
    uint32_t faceStart = 0;
    uint32_t faceCount = 0;
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
};

struct RayHit {
    uint32_t face = 0;
    float distance = 0.0f; // in units of the ray's direction
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;    // three per face
    std::vector<uint32_t> attributes; // material id per face
    std::vector<MeshMaterial> materials;
    std::string folder; // folder of the file the mesh came from (for textures)

    uint32_t FaceCount() const { return static_cast<uint32_t>(attributes.size()); }

    // Faces stably reordered by material id; vertices are kept as they are.
    MeshData SortedByAttribute() const;
    // One range per run of equal material ids, in face order.
    std::vector<AttributeRange> AttributeTable() const;
    // Nearest hit at distance >= 0 of the ray o + t d over every face, either winding.
    bool IntersectRay(const MeshVec3& o, const MeshVec3& d, RayHit* hit) const;
};

} // namespace platform
