// libFuzzer target of the text ".x" reader and of the land made from what it reads: every index
// the mesh holds is within its vertices, and a usable land mesh fills the land.

#include "platform/mesh_data.h"
#include "platform/xfile_reader.h"
#include "world/land.h"
#include "world/land_loader.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::MeshData mesh;
    if (!platform::ReadXText(std::string_view(reinterpret_cast<const char*>(data), size), &mesh)) return 0;
    for (uint32_t i : mesh.indices)
        if (i >= mesh.vertices.size()) __builtin_trap();
    std::string why;
    if (!world::IsUsableLandMesh(mesh, &why)) return 0;
    world::CLand land(static_cast<int32_t>(mesh.vertices.size()), static_cast<int32_t>(mesh.FaceCount()));
    world::FillLandFromMesh(mesh, land);
    return 0;
}
