#pragma once
// A drawable mesh: a ".x" mesh in system memory (kept for queries such as the land's) with its
// faces sorted by material, its materials (ambient taken from the diffuse colour, as the
// files give no ambient) and one texture per material where the file names one.
//
// Render draws the opaque subsets (diffuse alpha 1) and then the translucent ones, setting each
// subset's material and texture and no other state. Callers change the materials between draws.

#include "platform/mesh_data.h"
#include "platform/windowed/gfx_types.h"

#include <memory>
#include <string>
#include <vector>

namespace gfx {

class Device;
class Texture;

class Mesh {
public:
    // Reads a text ".x" file (name matched case-insensitively); null when it cannot be read.
    static std::unique_ptr<Mesh> Create(const std::string& path, std::string* error = nullptr);
    // Draws a mesh already in memory (textures are looked for in data->folder).
    static std::unique_ptr<Mesh> FromData(std::shared_ptr<const platform::MeshData> data);

    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Loads the textures (the first time, a line on standard error names each one that cannot
    // be read); drops them again. Render without textures draws the subsets plain.
    void RestoreDeviceObjects();
    void InvalidateDeviceObjects();

    void Render(Device& device, bool opaque = true, bool alpha = true) const;
    // As Render, leaving out the triangles that lie wholly outside one side of the device's view
    // volume (under its world, view and projection transforms), which draw no pixel: for a large
    // mesh seen in part, such as the land. Returns how many triangles were given to the device.
    size_t RenderInView(Device& device) const;

    // Every pixel Render draws now, lit or not, passes an alpha test of alpha >= ref / 255: its
    // alpha, a material's diffuse alpha (1 unlit) times its texture's, is clearly above that.
    // Drawn without the test, such a mesh gives the same picture.
    bool PassesAlphaTest(int ref) const;

    int NumMaterials() const { return static_cast<int>(materials_.size()); }
    // Material i, or null when there is none.
    Material* MaterialAt(int i);
    const Material* MaterialAt(int i) const;

    // Corners of the box round every vertex (both zero without vertices).
    const Vec3& Least() const { return least_; }
    const Vec3& Greatest() const { return greatest_; }

    // The mesh as read, for queries; its faces are in file order.
    const std::shared_ptr<const platform::MeshData>& SystemMesh() const { return data_; }

private:
    explicit Mesh(std::shared_ptr<const platform::MeshData> data);

    std::shared_ptr<const platform::MeshData> data_;
    std::vector<MeshVertex> vertices_;
    std::vector<uint32_t> indices_; // faces sorted by material
    std::vector<platform::AttributeRange> ranges_;
    struct IndexSpan {
        uint32_t least = 0, greatest = 0;
    };
    std::vector<IndexSpan> spans_; // per range: its least and greatest index
    std::vector<Material> materials_;
    Vec3 least_{}, greatest_{};
    size_t RenderRanges(Device& device, bool opaque, bool alpha, bool inView) const;
    // Of RenderInView, kept from draw to draw: each vertex's sides outside the view volume and
    // the indices of a range left in.
    mutable std::vector<uint8_t> outside_;
    mutable std::vector<uint32_t> inView_;
    std::vector<std::unique_ptr<Texture>> textures_; // per material; null: none
    bool toldTextures_ = false;                       // the textures that cannot be read were named
};

} // namespace gfx
