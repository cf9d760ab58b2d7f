/*
 * Turns a mesh's positions and indices into normals, bounds and a packed float array, which
 * fixed-function OpenGL draws. The base build settles the face count, then the normals and bounds;
 * the vertex array build runs it first, since packing needs that count and the smoothed normals.
 * Drawing reads only the packed array and the count.
 */
#include "qel/i3d/mesh.h"

#include <GL/glew.h>

#include <algorithm>

#include "qel/i3d/corner_normals.h"

namespace qel {

void Mesh::clear()
{
    vertex_positions = {};
    face_normals = {};
    corner_normals = {};
    tex_coords = {};
    vertex_indices = {};
    box = BoundingBox();
    sphere = BoundingSphere();
    smoothing_angle = 0;
}

void Mesh::build()
{
    const std::size_t from_indices = vertex_indices.size() / 3;
    const std::size_t from_corners = corner_positions.size() / 3;
    // The count is only ever raised: 12 indices give 4 faces unless it is already 4 or more, and
    // corner positions count only when the indices do not raise it.
    if (from_indices > face_count)
        face_count = static_cast<std::uint32_t>(from_indices);
    else if (from_corners > face_count)
        face_count = static_cast<std::uint32_t>(from_corners);
    computeNormals();
    computeBounds();
}

void Mesh::computeNormals()
{
    if (face_normals.empty() && corner_normals.empty() && face_count != 0)
        face_normals = triangle_normals(vertex_positions, vertex_indices);
    // Smooth before the loop below: generated normals still have twice their triangle's area as
    // length, so areas 1 and 3 weigh 2 and 6 in a sum.
    if (corner_normals.empty()) corner_normals = smooth_corner_normals(face_normals, vertex_indices, smoothing_angle);
    for (vector4& n : face_normals) {
        n.normalize();
        n.w = 0;
    }
}

void Mesh::computeBounds()
{
    if (!vertex_positions.empty())
        fit_bounds(vertex_positions, box, sphere);
    else
        fit_bounds(corner_positions, box, sphere);
}

namespace {
// Appends exactly count entries of the list to the packed floats, zeros after its end.
template <std::size_t N>
void pack(std::vector<float>& out, const std::vector<std::array<float, N>>& list, std::size_t count)
{
    const std::size_t have = std::min(count, list.size());
    for (std::size_t i = 0; i < have; ++i) out.insert(out.end(), list[i].begin(), list[i].end());
    out.insert(out.end(), (count - have) * N, 0.0f);
}
} // namespace

void VertexArrayMesh::build()
{
    Mesh::build();
    if (corner_positions.empty()) {
        corner_positions.reserve(vertex_indices.size());
        for (std::uint32_t i : vertex_indices) {
            // An index outside the positions still yields a corner, which keeps later corners
            // aligned with their normals and texture coordinates.
            const vector4 p = i < vertex_positions.size() ? vertex_positions[i] : vector4();
            corner_positions.push_back({p.x, p.y, p.z});
        }
    }
    const std::size_t corners = 3 * std::size_t(face_count);
    packed.clear();
    packed.reserve(8 * corners);
    pack(packed, corner_positions, corners);
    pack(packed, corner_normals, corners);
    pack(packed, tex_coords, corners);
    // Left filled, these would be taken by the next build instead of expanding the indices again.
    corner_positions = {};
}

void VertexArrayMesh::draw()
{
    const std::size_t faces = face_count;
    // Each face takes 9 position, 9 normal and 6 texture floats, so 2 faces need 48, with sections
    // at 0, 18 and 36. The pointers are client memory, so no buffer may be bound to
    // GL_ARRAY_BUFFER.
    if (faces == 0 || packed.size() < 24 * faces) return;
    glVertexPointer(3, GL_FLOAT, 0, packed.data());
    glNormalPointer(GL_FLOAT, 0, packed.data() + 9 * faces);
    glTexCoordPointer(2, GL_FLOAT, 0, packed.data() + 18 * faces);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(3 * faces));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace qel
