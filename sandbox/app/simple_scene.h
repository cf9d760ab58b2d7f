#pragma once
// A plain picture of the world through the current camera: the land in the fog, every chip as
// a box of its size in its colour.

#include "platform/windowed/device.h"
#include "platform/windowed/texture.h"
#include "world/vector3.h"

#include <memory>
#include <vector>

namespace platform {
struct MeshData;
}
namespace world {
class CWorld;
}

namespace app {

class SimpleScene {
public:
    // fogColour: red, green and blue in 0..255; far: the far plane and the end of the fog.
    void Draw(gfx::Device& device, const world::CWorld& world, const world::CVector3& fogColour, float far);
    // Frees the textures (while the device is still there).
    void Release();

private:
    void DrawLand(gfx::Device& device);
    void DrawChips(gfx::Device& device, const world::CWorld& world);

    std::shared_ptr<const platform::MeshData> land_;
    std::vector<gfx::MeshVertex> landVertices_;
    std::vector<std::unique_ptr<gfx::Texture>> landTextures_; // per material; null: none
};

} // namespace app
