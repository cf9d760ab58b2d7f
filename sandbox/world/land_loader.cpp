/*
 * Turns a mesh file into the land's collision faces and its render mesh. LoadLand reads and checks
 * the mesh before it touches the world, because the filling step indexes vertices and materials
 * without checks of its own. The emissive colours carry physics values per material, so they are
 * copied into the faces first and only then blacked out for drawing.
 */
#include "world/land_loader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/xfile_reader.h"
#include "world/world.h"

namespace world {

std::shared_ptr<const platform::MeshData> g_pLandMesh;
int32_t g_nLandFaces = 0;
int32_t g_nLandChecksum = 0;

namespace {

// FNV-1a over the bytes of the values, in the order they are fed.
struct Checksum {
    uint32_t h = 2166136261u;
    template <class T> void Add(const T& v)
    {
        unsigned char b[sizeof(T)];
        // Hashing the raw bytes makes the sum depend on exact bit patterns: 0.0 and -0.0 compare
        // equal but hash differently.
        std::memcpy(b, &v, sizeof(T));
        for (unsigned char c : b) h = (h ^ c) * 16777619u;
    }
};

} // namespace

bool IsUsableLandMesh(const platform::MeshData& mesh, std::string* why)
{
    const size_t limit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    // LoadLand casts both counts to int32_t, so larger ones would not survive.
    if (mesh.vertices.size() > limit || mesh.FaceCount() > limit) {
        *why = "too many vertices or faces for a land";
        return false;
    }
    if (mesh.indices.size() != 3 * size_t{mesh.FaceCount()}) {
        *why = "faces and indices disagree";
        return false;
    }
    for (uint32_t i : mesh.indices)
        if (i >= mesh.vertices.size()) {
            *why = "vertex index out of range";
            return false;
        }
    // Attributes later index the material array directly, both when faces are filled and when the
    // render mesh is made.
    for (uint32_t a : mesh.attributes)
        if (a >= mesh.materials.size()) {
            *why = "material index out of range";
            return false;
        }
    return true;
}

int32_t FillLandFromMesh(const platform::MeshData& mesh, CLand& land)
{
    Checksum sum;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const platform::MeshVec3& p = mesh.vertices[i].pos;
        land.m_pVertices[i].m_vPos = CVector3(p.x, p.y, p.z);
        sum.Add(p.x);
        sum.Add(p.y);
        sum.Add(p.z);
    }
    const platform::MeshData sorted = mesh.SortedByAttribute();
    const std::vector<platform::AttributeRange> ranges = sorted.AttributeTable();
    land.m_nRanges = static_cast<int32_t>(ranges.size());
    // Faces are visited in ascending order, so r only moves forward. With ranges of 4 and 6 faces,
    // face 4 meets 0 + 4 <= 4 and steps to the second range.
    size_t r = 0;
    for (int32_t i = 0; i < land.m_nFaces; ++i) {
        CLandFace& f = land.m_pFaces[i];
        while (r < ranges.size() && ranges[r].faceStart + ranges[r].faceCount <= static_cast<uint32_t>(i)) ++r;
        // These defaults stand for a face past the last range, whose m_nSubset is not written
        // here.
        f.m_fDFactor = 1.0f;
        f.m_fCFactor = 1.0f;
        f.m_fRollLoss = 0.0f;
        if (r < ranges.size()) {
            // The range's own material id, so that materials not in use shift nothing.
            const platform::MeshMaterial& m = sorted.materials[ranges[r].attribId];
            f.m_nSubset = static_cast<int32_t>(r);
            f.m_fRollLoss = m.emissive[0];
            // The mark is an offset from 1, floored at 0: black gives 1, -0.25 gives 0.75 and -1.5
            // gives 0. The roll loss above is taken as it is.
            f.m_fCFactor = std::max(m.emissive[1] + 1.0f, 0.0f);
            f.m_fDFactor = std::max(m.emissive[2] + 1.0f, 0.0f);
        }
        for (int k = 0; k < 3; ++k) {
            f.m_anIndex[k] = static_cast<int32_t>(sorted.indices[3 * size_t(i) + k]);
            sum.Add(f.m_anIndex[k]);
        }
        sum.Add(f.m_fDFactor);
        sum.Add(f.m_fCFactor);
        sum.Add(f.m_fRollLoss);
    }
    BuildLandFaces(land);
    // The same 32 bits as a signed number, so the checksum can be negative.
    return static_cast<int32_t>(sum.h);
}

platform::MeshData LandRenderMesh(platform::MeshData mesh)
{
    for (platform::MeshMaterial& m : mesh.materials) m.diffuse[3] = 0.5f;
    // Materials that no face uses keep their emissive colour; one used by many faces is simply
    // cleared again.
    for (uint32_t a : mesh.attributes) std::fill(std::begin(mesh.materials[a].emissive), std::end(mesh.materials[a].emissive), 0.0f);
    return mesh;
}

LandResult LoadLand(CWorld& world, const std::string& path)
{
    platform::MeshData mesh;
    if (const platform::ReadResult read = platform::LoadXFile(path, &mesh); !read)
        return {kLoadLandFailed, read.message};
    if (std::string why; !IsUsableLandMesh(mesh, &why)) return {kLoadLandFailed, why};
    CLand* land = world.CreateLand(static_cast<int32_t>(mesh.vertices.size()), static_cast<int32_t>(mesh.FaceCount()));
    world.m_pLandChip->m_nMesh = -1;
    g_nLandFaces = land->m_nFaces;
    // This must come before the next statement, which moves the mesh away and clears the emissive
    // marks read here.
    g_nLandChecksum = FillLandFromMesh(mesh, *land);
    // A new object is published instead of changing the old one, so whoever still holds the
    // previous pointer keeps a whole mesh.
    g_pLandMesh = std::make_shared<const platform::MeshData>(LandRenderMesh(std::move(mesh)));
    world.m_nFrame = -1;
    return {};
}

} // namespace world
