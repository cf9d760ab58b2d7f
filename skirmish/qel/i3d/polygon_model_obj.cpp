// The Wavefront ".obj" reader of polygon models.
#include <algorithm>
#include <fstream>
#include <string_view>

#include "qel/i3d/polygon_model.h"
#include "qel/i3d/text_scan.h"

namespace qel {

namespace {

enum : unsigned { HasPositions = 1, HasTexCoords = 2, HasNormals = 4 };

// Vertex lines of the whole file.
struct Pools {
    std::vector<vector4> positions;
    std::vector<float2> tex_coords;
    std::vector<float3> normals;
    unsigned mask = 0;
};

bool read_vertex_line(std::string_view line, Pools& pools)
{
    float a, b, c;
    {
        TextScan s(line);
        if (s.literal("v") && s.real(a) && s.real(b) && s.real(c)) {
            pools.positions.emplace_back(a, b, c);
            pools.mask |= HasPositions;
            return true;
        }
    }
    {
        TextScan s(line);
        if (s.literal("vt") && s.real(a) && s.real(b)) {
            pools.tex_coords.push_back({a, b});
            pools.mask |= HasTexCoords;
            return true;
        }
    }
    TextScan s(line);
    if (s.literal("vn") && s.real(a) && s.real(b) && s.real(c)) {
        pools.normals.push_back({a, b, c});
        pools.mask |= HasNormals;
        return true;
    }
    return false;
}

struct Corner {
    std::uint32_t position = 0, tex_coord = 0, normal = 0;
};

// A 1-based number of a pool entry, as a 0-based index; false outside the pool.
bool pool_index(int number, std::size_t pool_size, std::uint32_t& index)
{
    if (number < 1 || std::size_t(number) > pool_size) return false;
    index = static_cast<std::uint32_t>(number - 1);
    return true;
}

// Reads a corner in the form the kinds of vertex line seen so far call for.
bool read_corner(std::string_view token, const Pools& pools, Corner& corner)
{
    TextScan s(token);
    int p = 0, t = 0, n = 0;
    switch (pools.mask) {
    case HasPositions:
        if (!s.integer(p)) return false;
        break;
    case HasPositions | HasTexCoords:
        if (!(s.integer(p) && s.literal("/") && s.integer(t))) return false;
        break;
    case HasPositions | HasNormals:
        if (!(s.integer(p) && s.literal("//") && s.integer(n))) return false;
        break;
    case HasPositions | HasTexCoords | HasNormals:
        if (!(s.integer(p) && s.literal("/") && s.integer(t) && s.literal("/") && s.integer(n))) return false;
        break;
    default:
        return false; // faces without positions
    }
    if (!pool_index(p, pools.positions.size(), corner.position)) return false;
    if (!is_finite_point(pools.positions[corner.position])) return false; // a position beyond a float's range
    if ((pools.mask & HasTexCoords) && !pool_index(t, pools.tex_coords.size(), corner.tex_coord)) return false;
    if ((pools.mask & HasNormals) && !pool_index(n, pools.normals.size(), corner.normal)) return false;
    return true;
}

// Adds the face's fan of triangles to the mesh; a face with any corner that does not read, lies
// outside the pools or has a position that is not finite is dropped whole.
void read_face(std::string_view rest, const Pools& pools, Mesh& mesh)
{
    std::vector<Corner> corners;
    while (!rest.empty()) {
        const std::size_t cut = rest.find(' ');
        const std::string_view token = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (token.empty()) continue;
        Corner c;
        if (!read_corner(token, pools, c)) return;
        corners.push_back(c);
    }
    for (std::size_t i = 2; i < corners.size(); ++i) {
        for (std::size_t k : {std::size_t(0), i - 1, i}) {
            const Corner& c = corners[k];
            mesh.vertex_indices.push_back(c.position);
            if (pools.mask & HasTexCoords) mesh.tex_coords.push_back(pools.tex_coords[c.tex_coord]);
            if (pools.mask & HasNormals) mesh.corner_normals.push_back(pools.normals[c.normal]);
        }
    }
}

// The mesh's positions become the run of the pool that its indices use, the indices rebased.
void take_positions(Mesh& mesh, const std::vector<vector4>& pool)
{
    if (mesh.vertex_indices.empty()) return;
    const auto [lo, hi] = std::minmax_element(mesh.vertex_indices.begin(), mesh.vertex_indices.end());
    const std::uint32_t first = *lo, last = *hi;
    mesh.vertex_positions.assign(pool.begin() + first, pool.begin() + last + 1);
    for (std::uint32_t& i : mesh.vertex_indices) i -= first;
}

} // namespace

bool PolygonModel::loadObj(const std::string& file_name)
{
    std::ifstream in(file_name);
    if (!in) return false;

    Pools pools;
    boost::intrusive_ptr<Mesh> current;
    std::vector<boost::intrusive_ptr<Mesh>> listed;
    std::string text;
    while (std::getline(in, text)) {
        const std::string_view line = without_cr(text);
        if (starts_with(line, "g ")) {
            current = createMesh();
            std::string name;
            if (TextScan(line.substr(1)).word(name)) {
                addMesh(current, name);
                listed.push_back(current);
            }
            continue;
        }
        // Faces before the first group go to a mesh that is not listed; vertex lines always
        // go to the pools, the very first line of the file included.
        if (!current) current = createMesh();
        if (read_vertex_line(line, pools)) continue;
        if (starts_with(line, "f ")) read_face(line.substr(2), pools, *current);
    }

    for (const auto& m : listed) take_positions(*m, pools.positions);
    for (std::size_t i = meshes.size(); i-- > 0;) {
        const bool from_this_file = std::find(listed.begin(), listed.end(), meshes[i]) != listed.end();
        if (from_this_file && meshes[i]->vertex_positions.empty()) {
            meshes.erase(meshes.begin() + std::ptrdiff_t(i));
            mesh_names.erase(mesh_names.begin() + std::ptrdiff_t(i));
        }
    }
    return true;
}

} // namespace qel
