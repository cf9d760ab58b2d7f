// libFuzzer target of a polygon model reader (the suffix, given by the build, picks ".obj" or
// ".mqo"): the meshes' indices stay within their vertices, and their normals are built.

#include "qel/i3d/mesh.h"
#include "qel/i3d/polygon_model.h"

#include "fuzz_input_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qel::PolygonModel model; // plain meshes: built without a device
    if (!model.load(FuzzInputFile(data, size, FUZZ_SUFFIX))) return 0;
    for (const auto& mesh : model.meshes) {
        const qel::Mesh& m = *mesh;
        for (std::uint32_t v : m.vertex_indices)
            if (v >= m.vertex_positions.size()) __builtin_trap();
    }
    return 0;
}
