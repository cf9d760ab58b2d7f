#pragma once
// Land loading: a ".x" mesh becomes the land's render mesh and the world's collision mesh.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_result.h"
#include "platform/mesh_data.h"
#include "world/land.h"

namespace world {

class CWorld;

// Codes of LoadLand (scripts see the number).
enum LandError : int32_t {
    kLandLoaded = 0,
    kLoadLandFailed = static_cast<int32_t>(0x80004005u),
};
using LandResult = platform::FileResult<LandError>;

// The loaded land mesh as the renderer draws it (materials with diffuse alpha 0.5 and the
// emissive marks cleared), also the mesh that rays are cast against; null before any load.
extern std::shared_ptr<const platform::MeshData> g_pLandMesh;
// Face count and checksum of the loaded land.
extern int32_t g_nLandFaces;
extern int32_t g_nLandChecksum;

// False, with the reason, when the mesh cannot serve as a land (counts beyond the land's
// record sizes).
bool IsUsableLandMesh(const platform::MeshData& mesh, std::string* why);

// Fills a land made with the mesh's vertex and face counts: positions, the faces in
// attribute-sorted order with their material marks, the ranges, then BuildLandFaces.
// Returns the land checksum.
int32_t FillLandFromMesh(const platform::MeshData& mesh, CLand& land);

// The render mesh of a land: every material's diffuse alpha 0.5, the emissive colour of every
// material in use black.
platform::MeshData LandRenderMesh(platform::MeshData mesh);

// Loads the ".x" file at path (names matched in any case, '\' or '/' between folders) as the
// land: the render mesh g_pLandMesh and the world's collision mesh are replaced together and
// the world's frame counter becomes -1 so that the next steps rebuild the candidate lists.
// The file is read and checked in full first: on failure nothing changes and the result is
// kLoadLandFailed with the reason.
LandResult LoadLand(CWorld& world, const std::string& path);

} // namespace world
